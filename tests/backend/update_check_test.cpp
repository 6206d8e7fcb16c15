// The release check and the download of an update against the local service: which
// manifests count as an update, the digest and program checks, and each failure's text.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/update_check.h"
#include "platform/desktop_platform.h"
#include "platform/install.h"
#include "platform/scratch_folder.h"
#include "service_fixture.h"
#include "support/failure_of.h"

namespace halvic {
namespace {

namespace fs = std::filesystem;
using testing_support::ServiceTest;

// Runs the update path from release manifest to verified file against the local service, with the
// data folder moved into a scratch folder. A test first scripts the service's answers, then either
// calls check(), which turns the single job result into a short text, or calls download_update
// directly to watch the pieces or the failure. A download grows in Halvic.new.part and becomes
// Halvic.new.exe only once it is verified, so most tests look at both names. One test also runs an
// installation while a download is still open.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns the digest as 64 lowercase hex digits, the form the manifests here carry unless a test
// changes it.
std::string sha256_of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // High half first: the byte 0xA7 gives 'a' from 0xA7 >> 4 = 10, then '7' from 0xA7 & 15 =
        // 7.
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

std::string upper(std::string text) {
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char above 127 can have.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A real program for this machine, small enough to serve.
const std::string& native_program() {
    // Read once and kept, so the served bytes and the digests computed from them in different
    // places agree.
    static const std::string bytes = read_text("/bin/true");
    return bytes;
}

class UpdateCheck : public ServiceTest {
protected:
    // Points the data folder into the scratch folder, so data() and the code under test name the
    // same place and no real installation is touched.
    UpdateCheck() { environment_.set("LOCALAPPDATA", (scratch_ / "local").string()); }

    fs::path data() const { return scratch_ / "local" / "Halvic"; }

    static void serve_manifest(const std::string& body) {
        json::Value script{{"path", "/api/client/releases"}, {"body", body}};
        ServiceTest::script(script);
    }
    static void serve_file(const std::string& path, const std::string& bytes, bool cut = false) {
        // The bytes go into the script as base64 because a program is not valid JSON text. With
        // cut set, the service breaks off before the body is complete.
        json::Value script{{"path", path}, {"body_b64", base64_encode(bytes)},
                           {"content_type", "application/octet-stream"}};
        if (cut) script["cut_partial"] = true;
        ServiceTest::script(script);
    }
    // A download body from the service's stream: `head`, then zeros up to `size` bytes
    // (none: without end), `piece` bytes per write, one every `every_ms`.
    static void serve_stream(const std::string& head, std::optional<std::uint64_t> size, std::size_t piece,
                             int every_ms = 0) {
        json::Value stream{{"head_b64", base64_encode(head)}, {"piece", piece}, {"every_ms", every_ms}};
        // Leaving the size out is what makes the stream endless; such a test needs a limit or a
        // reset of the service to finish.
        if (size) stream["size"] = *size;
        json::Value script{{"path", "/dl/halvic"}, {"content_type", "application/octet-stream"},
                           {"stream_body", stream}};
        ServiceTest::script(script);
    }
    // The version text stays 5.1.0 whatever the code is. A manifest with code 50000 still counts
    // as up to date, which shows that the decision rests on version_code and not on the text.
    static std::string linux_entry(std::uint64_t code, const std::string& sha, const std::string& url) {
        return R"({"platforms":{"linux":{"version":"5.1.0","version_code":)" + std::to_string(code) +
               R"(,"sha256":")" + sha + R"(","url":")" + url + R"("}}})";
    }

    // Runs the check and returns its one outcome as a short text.
    std::string check() {
        check_for_update(context_, true, environment_);
        auto results = drain();
        // Exactly one result is expected per check, on failure too; none or a second one shows up
        // as a text that matches no expectation.
        if (results.size() != 1 || !results[0].is<JobResult::UpdateChecked>()) return "no single result";
        const auto& checked = results[0].as<JobResult::UpdateChecked>();
        if (!checked.manual) return "not manual";
        if (std::holds_alternative<UpdateUpToDate>(checked.outcome)) return "up to date";
        if (const auto* ready = std::get_if<ReadyUpdate>(&checked.outcome)) {
            return "ready " + ready->version + " " + ready->path;
        }
        // What remains is the failure text meant for the user, so tests compare it word for word.
        return std::get<std::string>(checked.outcome);
    }

    bool asked_for(const std::string& path) {
        for (const auto& r : requests()) {
            if (r.path == path) return true;
        }
        return false;
    }

    testing::ScratchFolder scratch_;
    MapEnvironment environment_;
};

// Besides missing or foreign platforms this covers the edges: code 50000 is not newer, and a
// digest of 63 or 65 characters disqualifies an entry whose code, 60000, is newer. In each case
// the check ends without a download request.
TEST_F(UpdateCheck, ManifestsWithoutANewerLinuxBuildAreUpToDate) {
    const std::string sha = sha256_of(native_program());
    const std::string cases[] = {
        R"({})",
        R"({"platforms":null})",
        R"({"platforms":{"windows":{"version":"9.0.0","version_code":90000,"sha256":")" + sha +
            R"(","url":"/dl/win"}}})",
        linux_entry(50000, sha, "/dl/halvic"),
        linux_entry(60000, sha.substr(1), "/dl/halvic"),
        linux_entry(60000, sha + "0", "/dl/halvic"),
    };
    for (const std::string& manifest : cases) {
        SCOPED_TRACE(manifest);
        control("POST", "/_control/reset", "{}");
        serve_manifest(manifest);
        EXPECT_EQ(check(), "up to date");
        EXPECT_FALSE(asked_for("/dl/halvic"));
        EXPECT_FALSE(asked_for("/dl/win"));
    }
}

// Code 50001 is the smallest step above 50000 and already counts as newer. The digest is served in
// capitals, so the comparison has to ignore case.
TEST_F(UpdateCheck, NewerBuildIsDownloadedVerifiedAndReady) {
    // The check carries no credentials and no User-Agent of the client's.
    serve_manifest(linux_entry(50001, upper(sha256_of(native_program())), "/dl/halvic"));
    serve_file("/dl/halvic", native_program());
    EXPECT_EQ(check(), "ready 5.1.0 " + (data() / "Halvic.new.exe").string());
    EXPECT_EQ(read_text(data() / "Halvic.new.exe"), native_program());
    // The partial name is gone because the finished download now stands under its final name.
    EXPECT_FALSE(fs::exists(data() / "Halvic.new.part"));
    // Covers the manifest request and the download alike. A missing User-Agent passes as well,
    // since value_or turns it into an empty text.
    for (const auto& r : requests()) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.header("X-Halvic-Client"), "native");
        EXPECT_FALSE(r.header("Authorization"));
        EXPECT_NE(r.header("User-Agent").value_or(""), "HalvicNative/5.0.0");
    }
}

TEST_F(UpdateCheck, EachFailureHasItsText) {
    const std::string sha = sha256_of(native_program());
    struct Case {
        const char* name;
        std::string manifest;
        std::string file;   // served at /dl/halvic when not empty
        bool cut = false;
        std::string expected;
    };
    // Each case gets past the checks before the one it aims at. The digest with a blank in front
    // has 1 + 63 = 64 characters, so it passes the length check and fails only against the file.
    // The text that is no program comes with its correct digest, so only the program check can
    // refuse it.
    const Case cases[] = {
        {"digest mismatch", linux_entry(60000, sha256_of("other"), "/dl/halvic"), native_program(), false,
         "SHA-256 Signaturprüfung fehlgeschlagen."},
        {"digest with a blank in front", linux_entry(60000, " " + sha.substr(1), "/dl/halvic"), native_program(),
         false, "SHA-256 Signaturprüfung fehlgeschlagen."},
        {"not a program", linux_entry(60000, sha256_of("MZ not for us"), "/dl/halvic"), "MZ not for us", false,
         "Update-Datei ist kein Programm für dieses System."},
        {"cut download", linux_entry(60000, sha, "/dl/halvic"), native_program(), true,
         "Verbindungsabbruch beim Download."},
        {"missing file", linux_entry(60000, sha, "/dl/nothing-here"), "", false, "Download fehlgeschlagen."},
        {"unreadable manifest", "{\"platforms\":", "", false, "Ungültiges Release-Manifest."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("POST", "/_control/reset", "{}");
        fs::create_directories(data());
        // The temporary stream closes at the end of this statement, so the earlier file is
        // complete on disk before the check starts.
        std::ofstream(data() / "Halvic.new.exe") << "verified earlier";
        serve_manifest(c.manifest);
        if (!c.file.empty()) serve_file("/dl/halvic", c.file, c.cut);
        EXPECT_EQ(check(), c.expected);
        // What was verified before stays.
        EXPECT_EQ(read_text(data() / "Halvic.new.exe"), "verified earlier");
    }
    // A cut download leaves its partial file behind; the next download empties it.
    EXPECT_TRUE(fs::exists(data() / "Halvic.new.part"));
}

// An answer with status 503 and a port where nothing listens lead to the same text.
TEST_F(UpdateCheck, UnreachableReleaseServer) {
    json::Value script{{"path", "/api/client/releases"}, {"status", 503}, {"body", "{\"error\":\"weg\"}"}};
    ServiceTest::script(script);
    EXPECT_EQ(check(), "Update-Server nicht erreichbar.");
    use_config(ServiceConfig{"https://127.0.0.1:" + std::to_string(testing_support::closed_port())});
    EXPECT_EQ(check(), "Update-Server nicht erreichbar.");
}

// The observer is told the size of each piece. 8 MiB in pieces of at most 65536 bytes means at
// least 128 calls, and their sizes must add up to the whole body, so nothing is skipped or counted
// twice.
TEST_F(UpdateCheck, BodyIsDigestedAndWrittenInPiecesOfAtMost64KiB) {
    // The program with zeros after it, 8 MiB in all, which the service writes 1 MiB at a
    // time: far more than a piece arrives at once.
    std::string program = native_program();
    // The zeros lie behind the program's own bytes, so its start is intact and the program check
    // still accepts the file.
    program.resize(8 << 20, '\0');
    serve_stream(native_program(), program.size(), 1 << 20);
    fs::create_directories(data());
    std::vector<std::size_t> pieces;
    EXPECT_EQ(testing::failure_of(download_update(base_url() + "/dl/halvic", sha256_of(program),
                                                  data() / "Halvic.new.exe", std::chrono::seconds(120),
                                                  [&](std::size_t size) { pieces.push_back(size); })),
              std::nullopt);
    EXPECT_EQ(read_text(data() / "Halvic.new.exe"), program);
    ASSERT_FALSE(pieces.empty());
    EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 65536u);
    EXPECT_EQ(std::accumulate(pieces.begin(), pieces.end(), std::uint64_t{0}), program.size());
}

// The service names no size and doesn't stop, so the limit has to come from counting the bytes
// that arrive. 512 MiB is 536870912 bytes.
TEST_F(UpdateCheck, BodyWithoutEndStopsAt512MiBAndLeavesNothingBehind) {
    constexpr std::uint64_t limit = std::uint64_t{512} << 20;
    serve_stream("", std::nullopt, 1 << 20);
    fs::create_directories(data());
    std::ofstream(data() / "Halvic.new.exe") << "verified earlier";
    std::uint64_t written = 0;
    std::size_t largest = 0;
    const auto observe = [&](std::size_t size) {
        written += size;
        largest = std::max(largest, size);
        // A download that does not stop would fill the disk of everyone on the machine.
        if (written > limit) throw std::length_error("beyond the limit");
    };
    try {
        EXPECT_EQ(testing::failure_of(download_update(base_url() + "/dl/halvic", std::string(64, '0'),
                                                      data() / "Halvic.new.exe", std::chrono::seconds(120), observe)),
                  "Download fehlgeschlagen.");
    } catch (const std::length_error&) {
        ADD_FAILURE() << "the download went on beyond 512 MiB";
    }
    // It went right up to the limit and not a byte beyond.
    EXPECT_GT(written, limit - 65536);
    EXPECT_LE(largest, 65536u);
    // Unlike a cut download, one that exceeds the limit removes its partial file, so the disk
    // space is given back.
    EXPECT_FALSE(fs::exists(data() / "Halvic.new.part"));
    EXPECT_EQ(read_text(data() / "Halvic.new.exe"), "verified earlier");
}

// The program a second start runs: a stand-in script, started for real.
class StartingPlatform final : public DesktopPlatform {
public:
    explicit StartingPlatform(fs::path program) : program_(std::move(program)) {}
    std::optional<fs::path> running_program() const override { return program_; }
    bool start_detached(const fs::path& path, const std::vector<std::string>& arguments) override {
        return system_desktop_platform().start_detached(path, arguments);
    }
    bool confirm(std::string_view, std::string_view, bool) override { return false; }
    void end_process() override {}

private:
    fs::path program_;
};

// Waits for the condition with a deadline.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Holds a download open on one thread while a second start installs itself on another. The
// installation must finish, and the new program must run, without waiting for the download or
// disturbing it.
TEST_F(UpdateCheck, AStartDuringAStalledDownloadInstallsAndHandsOver) {
    environment_.set("HOME", (scratch_ / "home").string());
    environment_.set("XDG_DATA_HOME", (scratch_ / "home" / "share").string());
    environment_.set("XDG_CONFIG_HOME", (scratch_ / "home" / "config").string());
    // A download that trickles in, 16 bytes at a time, and never ends by itself.
    serve_manifest(linux_entry(60000, sha256_of("whatever"), "/dl/halvic"));
    // 16 bytes every 100 ms keep the connection alive but bring only about 160 bytes a second, so
    // the download is surely still running when the installation begins.
    serve_stream("", std::nullopt, 16, 100);
    auto check = std::async(std::launch::async, [&] { check_for_update(context_, true, environment_); });
    const fs::path partial = data() / "Halvic.new.part";
    ASSERT_TRUE(eventually([&] {
        std::error_code error;
        // The error has to be checked too: for a missing file file_size returns the largest value
        // of its type, which is also above 0.
        return fs::file_size(partial, error) > 0 && !error;
    }));

    // The stand-in writes its arguments beside itself, moved into place whole.
    const fs::path downloaded = scratch_ / "Downloads" / "Halvic-5.1.0";
    fs::create_directories(downloaded.parent_path());
    // The script finds its folder from $0, so args.txt appears in the data folder only if the
    // installed copy was started and not the downloaded one. The final mv keeps the wait below
    // from seeing a half-written file.
    std::ofstream(downloaded) << "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$d/args.tmp\" && "
                                 "mv \"$d/args.tmp\" \"$d/args.txt\"\n";
    fs::permissions(downloaded, fs::perms::owner_all);
    StartingPlatform platform(downloaded);
    const InstallContext install{environment_, platform, ""};
    // Runs on its own thread so that a start that blocks can be noticed after 20 seconds instead
    // of hanging the test.
    auto start = std::async(std::launch::async,
                            [&] { return self_install({downloaded.string(), "halvic://invite/X"}, install); });
    const bool started = start.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(started) << "the start waits for the download";
    // Ends the stream, and with it the download, whatever happened above.
    const auto end_download = [&] { control("POST", "/_control/reset", "{}"); };
    // Without this, get() below would go on waiting for a start that itself waits for the endless
    // download.
    if (!started) end_download();
    EXPECT_TRUE(start.get());
    EXPECT_TRUE(eventually([&] { return fs::exists(data() / "args.txt"); }));
    // The new program gets --installed in front, and the invite link from the first start is
    // passed on behind it.
    EXPECT_EQ(read_text(data() / "args.txt"), "--installed\nhalvic://invite/X\n");
    EXPECT_EQ(read_text(data() / "Halvic.exe"), read_text(downloaded));
    // The download is still under way: nothing waited for it.
    EXPECT_EQ(check.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    end_download();
    check.get();
    auto results = drain();
    ASSERT_EQ(results.size(), 1u);
    const auto& outcome = results[0].as<JobResult::UpdateChecked>().outcome;
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
    // Ending the stream early counts as a broken connection, so the check still delivers its one
    // result.
    EXPECT_EQ(std::get<std::string>(outcome), "Verbindungsabbruch beim Download.");
}

TEST_F(UpdateCheck, DownloadUrlsStayOnHttps) {
    EXPECT_EQ(resolve_update_url("https://s.example", "https://cdn.example/h"), "https://cdn.example/h");
    EXPECT_EQ(resolve_update_url("https://s.example", "/dl/h"), "https://s.example/dl/h");
    for (const char* url : {"", "http://cdn.example/h", "HTTPS://cdn.example/h", "h.bin", "https:/x"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(resolve_update_url("https://s.example", url), "https://s.example/api/download/linux");
    }
    // download_update checks the scheme itself, so a caller that skips resolve_update_url still
    // can't load over http.
    EXPECT_EQ(testing::failure_of(download_update("http://127.0.0.1/h", "", scratch_ / "x.exe")),
              "Unsichere Update-URL blockiert.");

    // A redirect from https to http is not followed.
    fs::create_directories(data());
    json::Value redirect{{"path", "/dl/halvic"}, {"redirect", json::Value::array({"http://127.0.0.1:9/h"})}};
    ServiceTest::script(redirect);
    EXPECT_EQ(testing::failure_of(
                  download_update(base_url() + "/dl/halvic", sha256_of(native_program()), data() / "Halvic.new.exe")),
              "Download fehlgeschlagen.");
}

}  // namespace
}  // namespace halvic
