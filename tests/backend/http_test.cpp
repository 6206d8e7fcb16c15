// The request machinery against the local test service: redirects and credentials,
// header values, bodies, and replies read while they arrive.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/http.h"
#include "backend/upload.h"
#include "service_fixture.h"
#include "support/peak_memory.h"

// Sends requests to a local test service that a test first scripts with redirects, delays or
// faults, then compares the outcome with the requests the service recorded. The TLS floor test
// works across processes instead: it starts an openssl server, then runs this same test program
// again as a child with a permissive OpenSSL configuration, and learns the result from the exit
// status and a mark file. The environment declared here is what spawn_with passes on to both,
// after the entries it adds.
extern char** environ;

namespace halvic {
namespace {

using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::Recorded;
using testing_support::ServiceTest;

class Http : public ServiceTest {
protected:
    // Carries both demo tokens, so a request without them later in a chain has lost them on the
    // way.
    HttpRequest request(const char* method, const std::string& path) const {
        return build_request(*context_.service, method, path, kDemoSession, kDemoCsrf);
    }
    // The chain lists the target of each hop in order: {A, B} sends the client from path to A and
    // from there to B.
    static json::Value redirect(const char* path, int status, std::vector<std::string> chain) {
        return {{"path", path}, {"status", status}, {"redirect", chain}};
    }
    // One of the two headers is enough for true, so a false result shows that both are absent.
    static bool has_credentials(const Recorded& r) {
        return r.header("Authorization").has_value() || r.header("X-CSRF-Token").has_value();
    }
};

TEST_F(Http, RedirectToAnotherOriginCarriesNeitherToken) {
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        // Clears the requests recorded for the previous status, which would otherwise add to the
        // count of two below.
        control("POST", "/_control/reset", "{}");
        script(redirect("/api/bootstrap", status, {second_origin() + "/api/bootstrap"}));
        auto sent = send_request(request("GET", "/api/bootstrap"));
        ASSERT_TRUE(sent.ok());
        EXPECT_EQ((*sent)->status(), 200);
        const auto all = requests();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_TRUE(has_credentials(all[0]));
        EXPECT_EQ(all[1].origin, second_origin());
        EXPECT_EQ(all[1].method, "GET");
        EXPECT_FALSE(has_credentials(all[1]));
        // The client header still goes to the other origin; the redirect takes away the tokens,
        // not every header.
        EXPECT_EQ(all[1].header("X-Halvic-Client"), "native");
    }
}

TEST_F(Http, CredentialsFollowOnlyWithinTheServiceAndNeverComeBack) {
    script(redirect("/api/bootstrap", 302, {base_url() + "/api/friends"}));
    ASSERT_TRUE(send_request(request("GET", "/api/bootstrap")).ok());
    auto all = requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].path, "/api/friends");
    EXPECT_EQ(all[1].header("Authorization"), "Bearer " + kDemoSession);
    EXPECT_EQ(all[1].header("X-CSRF-Token"), kDemoCsrf);

    // Through another origin and back: the tokens stay out, so the service refuses.
    control("POST", "/_control/reset", "{}");
    script(redirect("/api/bootstrap", 302, {second_origin() + "/elsewhere", base_url() + "/api/friends"}));
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Nicht angemeldet.");
    all = requests();
    ASSERT_EQ(all.size(), 3u);
    // The last hop is the service's own origin again, so the tokens are missing because the chain
    // left it once, not because of where it ended.
    EXPECT_EQ(all[2].origin, base_url());
    EXPECT_FALSE(has_credentials(all[1]));
    EXPECT_FALSE(has_credentials(all[2]));
}

TEST_F(Http, RedirectsKeepOrDropTheBodyByStatus) {
    const std::string body = R"({"bio":"b","display_name":"D"})";
    struct Case {
        int status;
        bool other_origin;
        const char* method;   // of the second request; nullptr: no second request
        bool body_resent;
        bool transport_error;
    };
    // Within the service, 307 and 308 repeat the method and the body, while 301, 302 and 303 turn
    // the PATCH into a GET without one. To another origin, 307 and 308 would have to hand over the
    // body, so the request fails before a second one is sent; a 302 carries no body and is
    // followed, without the tokens.
    const Case cases[] = {
        {307, false, "PATCH", true, false}, {308, false, "PATCH", true, false},
        {301, false, "GET", false, false},  {302, false, "GET", false, false},
        {303, false, "GET", false, false},  {302, true, "GET", false, false},
        {307, true, nullptr, false, true},  {308, true, nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.other_origin ? " to another origin" : ""));
        control("POST", "/_control/reset", "{}");
        const std::string target = (c.other_origin ? second_origin() : base_url()) + "/api/users/me";
        script(redirect("/api/users/me", c.status, {target}));
        auto sent = send_request(request("PATCH", "/api/users/me"), body);
        // An error status in the reply to the second request does not count here; the flag is
        // about transport errors, and ok() is asked first because error() belongs to a failed
        // result.
        EXPECT_EQ(!sent.ok() && sent.error().kind == RequestError::Kind::Transport, c.transport_error);
        const auto all = requests();
        // Must stop the test on a mismatch, since all[1] is read below.
        ASSERT_EQ(all.size(), c.method ? 2u : 1u);
        EXPECT_EQ(all[0].body, body);
        if (!c.method) continue;
        EXPECT_EQ(all[1].method, c.method);
        EXPECT_EQ(all[1].body, c.body_resent ? body : "");
        EXPECT_EQ(all[1].header("Content-Type").has_value(), c.body_resent);
        EXPECT_EQ(has_credentials(all[1]), !c.other_origin);
    }
}

TEST_F(Http, AtMostFiveRedirects) {
    for (const std::size_t hops : {5u, 6u}) {
        SCOPED_TRACE(hops);
        control("POST", "/_control/reset", "{}");
        std::vector<std::string> chain;
        // Adds hops - 1 stops before the final target. With 5 hops the service sees the first
        // request and five followed ones, six in all. With 6 it also sees six, because the client
        // gives up at the sixth redirect, so the count is the same and ok() tells the two apart.
        for (std::size_t i = 1; i < hops; ++i) chain.push_back(base_url() + "/hop" + std::to_string(i));
        chain.push_back(base_url() + "/api/bootstrap");
        script(redirect("/api/bootstrap", 302, chain));
        auto sent = send_request(request("GET", "/api/bootstrap"));
        EXPECT_EQ(sent.ok(), hops == 5);
        EXPECT_EQ(requests().size(), 6u);  // a sixth redirect is not followed
    }
}

TEST_F(Http, NeverFromHttpsToHttp) {
    // Takes the port behind the last colon of the service's address, so the target names the same
    // port under plain http.
    const std::string plain = "http://127.0.0.1:" + base_url().substr(base_url().rfind(':') + 1) + "/api/bootstrap";
    script(redirect("/api/bootstrap", 302, {plain}));
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Server nicht erreichbar.");
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Http, HeaderValuesWithControlCharactersAreLeftOut) {
    // The CSRF token itself contains a line break, so the values handed to build_request are
    // covered as well as those given to add_header.
    HttpRequest r = build_request(*context_.service, "GET", "/api/bootstrap", kDemoSession,
                                  std::string("c\r\nX-Injected: 1"));
    r.add_header("X-Tab", "a\tb");
    r.add_header("X-Delete", "a\x7F");
    r.add_header("X-Newline", "a\nX-Injected: 2");
    r.add_header("X-Empty", "");
    ASSERT_TRUE(send_request(std::move(r)).ok());
    const Recorded got = only_request();
    // The exact list shows that a bad header is dropped whole, not shortened, and that no
    // X-Injected line got in. A tab and an empty value are allowed; 0x7F counts as a control
    // character.
    EXPECT_EQ(got.header_names(), (std::vector<std::string>{"Host", "Accept", "X-Halvic-Client", "User-Agent",
                                                            "Authorization", "X-Tab", "X-Empty"}));
    EXPECT_EQ(got.header("X-Tab"), "a\tb");
    EXPECT_EQ(got.header("X-Empty"), "");
}

TEST_F(Http, AJobsOwnContentTypeIsKept) {
    HttpRequest r = request("POST", "/api/upload");
    r.add_header("Content-Type", "application/octet-stream");
    (void)send_request(std::move(r), std::string("\x00\x01\x02", 3));
    const Recorded got = only_request();
    EXPECT_EQ(got.header("Content-Type"), "application/octet-stream");
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    EXPECT_EQ(got.body, std::string("\x00\x01\x02", 3));
    // Counts the names, since looking up a single value would not reveal a second Content-Type
    // added beside the caller's.
    std::size_t types = 0;
    for (const auto& name : got.header_names()) types += name == "Content-Type";
    EXPECT_EQ(types, 1u);
}

TEST_F(Http, BodyIsHandedOnWhileItArrives) {
    use_config(ServiceConfig{base_url(), std::chrono::milliseconds(3000)});
    const std::string body = std::string(4000, 'a') + std::string(4000, 'b');
    // The service sends the first 4000 bytes and then stalls, so the a's arrive and the b's never
    // do.
    script({{"path", "/api/bootstrap"}, {"status", 200}, {"body", body}, {"stall_after_headers", true},
            {"stall_partial", true}});
    const auto start = std::chrono::steady_clock::now();
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_TRUE(sent.ok());
    std::string first;
    // A chunk may be of any size, so the half is collected piece by piece; an empty chunk before
    // 4000 bytes would mean the transfer ended early.
    while (first.size() < 4000) {
        const std::string_view chunk = (*sent)->next_chunk();
        ASSERT_FALSE(chunk.empty());
        first.append(chunk);
    }
    // The first half came long before the time-out that ends the stalled rest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(first, std::string(4000, 'a'));
    // An empty chunk alone only says that nothing more comes. failure() tells a broken transfer
    // from a complete body, and it must still be false while the first half is being read.
    EXPECT_FALSE((*sent)->failure());
    EXPECT_TRUE((*sent)->next_chunk().empty());
    EXPECT_TRUE((*sent)->failure());
    // Allows 100 ms of slack below the time-out of 3000 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

TEST_F(Http, AnErrorBodyIsReadOnlyUpToItsLimitAndTheTransferEndsThere) {
    // 2 GB of {"error":"xxx…"}, written by the service only as fast as it is taken.
    const json::Value fault = control("POST", "/_control/fault", R"({"kind":"huge_error","path":"/api/friends"})");
    const std::string id = std::to_string(fault.at("id").get<int>());
    // Signed, so that the difference below may be negative if the process gives memory back in
    // between.
    const auto before = static_cast<std::int64_t>(testing::memory_status_bytes("VmRSS"));
    const auto start = std::chrono::steady_clock::now();
    auto sent = send_request(request("GET", "/api/friends"));
    const auto took = std::chrono::steady_clock::now() - start;
    const std::int64_t grown = static_cast<std::int64_t>(testing::memory_status_bytes("VmRSS")) - before;

    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind, RequestError::Kind::Status);
    EXPECT_TRUE(sent.error().truncated);
    EXPECT_EQ(sent.error().body.size(), kErrorBodyLimit);
    // The opening is 10 bytes long. The body is cut before its closing quote, so it is not valid
    // JSON, yet the text is still taken from it: what remains of the limit after these 10 bytes,
    // all x.
    const std::size_t opening = std::string_view(R"({"error":")").size();
    EXPECT_EQ(api_error_text(sent.error()), std::string(kErrorBodyLimit - opening, 'x'));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_LT(grown, std::int64_t{32} << 20) << "bytes";
    // The service noticed the end of the connection long before the 2 GB were out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto streamed = control("GET", "/_control/scripts", "").at("streamed").at(id).get<std::int64_t>();
    // 64 MiB leaves room for what the service had already written into buffers, and is still a
    // small part of the 2 GB.
    EXPECT_LT(streamed, 64 << 20);
}

TEST_F(Http, AnUploadReadsItsErrorReplyOnlyUpToTheSameLimit) {
    control("POST", "/_control/fault", R"({"kind":"huge_error","path":"/api/upload","size":50000000})");
    char path[] = "/tmp/halvic-upload-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The open descriptor keeps the file alive, so nothing is left in the folder even if an
    // assertion ends the test early.
    unlink(path);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    // The write left the position at 3, where a read would find the end of the file.
    lseek(fd, 0, SEEK_SET);
    HttpRequest r = request("POST", "/api/upload");
    r.add_header("Content-Type", "application/octet-stream");
    auto sent = send_file_request(r, fd, 3);
    close(fd);
    ASSERT_FALSE(sent.ok());
    // Separates a failure to read the local file from a failure of the request; only in the second
    // case does the error reply matter.
    ASSERT_FALSE(sent.error().file_unreadable);
    EXPECT_EQ(sent.error().request.kind, RequestError::Kind::Status);
    EXPECT_TRUE(sent.error().request.truncated);
    EXPECT_EQ(sent.error().request.body.size(), kErrorBodyLimit);
    EXPECT_EQ(api_error_text(sent.error().request).size(), kErrorBodyLimit - 10);
}

TEST_F(Http, ALongErrorTextIsCutAtACharacterBoundary) {
    // Two-, three- and four-byte characters after 0 to 8 blanks, so that the limit falls
    // on every byte of a character for one body or another.
    const std::string characters = "\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E";
    for (std::size_t blanks = 0; blanks <= 8; ++blanks) {
        SCOPED_TRACE(blanks);
        control("POST", "/_control/reset", "{}");
        const std::string unit = std::string(blanks, ' ') + characters;
        const json::Value fault = {{"kind", "huge_error"}, {"path", "/api/friends"}, {"status", 409},
                                   {"size", 200000}, {"unit", unit}};
        control("POST", "/_control/fault", fault.dump());
        auto sent = send_request(request("GET", "/api/friends"));
        ASSERT_FALSE(sent.ok());
        ASSERT_TRUE(sent.error().truncated);
        const std::string text = api_error_text(sent.error());
        // Compares from the first byte on, so the leading blanks of the text must be kept too.
        for (std::size_t i = 0; i < text.size(); ++i) ASSERT_EQ(text[i], unit[i % unit.size()]) << i;
        // The text stops where a character of the unit ends: after a blank, or after the
        // second, fifth or ninth byte of the characters.
        const std::size_t rest = text.size() % unit.size();
        // With one blank the unit is 10 bytes: a rest of 0 or 1 ends after the last character or
        // the blank, 3 after the two-byte character and 6 after the three-byte one. A rest of 4
        // would lie inside the three-byte character.
        const bool whole = rest <= blanks || rest == blanks + 2 || rest == blanks + 5;
        EXPECT_TRUE(whole) << rest;
        // 10 bytes go to the opening of the JSON, and at most 3 more are lost when the limit cuts
        // a four-byte character before its last byte.
        EXPECT_GE(text.size(), kErrorBodyLimit - 10 - 3);
        EXPECT_LE(text.size(), kErrorBodyLimit - 10);
    }
}

TEST_F(Http, TheTimeOutCoversTheWholeRedirectChain) {
    use_config(ServiceConfig{base_url(), std::chrono::milliseconds(1000)});
    json::Value first = redirect("/api/bootstrap", 302, {base_url() + "/slow"});
    // Neither delay reaches one second alone, so a time-out started anew for each hop would let
    // the request succeed.
    first["delay_ms"] = 500;
    script(first);
    script({{"path", "/slow"}, {"delay_ms", 800}, {"status", 200}, {"body", "{}"}});
    // 500 ms for the redirect, then 800 ms for its target: past the one second.
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind, RequestError::Kind::Transport);
}

}  // namespace
}  // namespace halvic

namespace halvic {
namespace {

// What the TLS floor test runs in a child process, whose OpenSSL reads the permissive
// policy at its first use; skipped when run on its own.
TEST(TlsFloor, ChildRequest) {
    const char* url = std::getenv("HALVIC_TLS_FLOOR_URL");
    const char* mark = std::getenv("HALVIC_TLS_FLOOR_MARK");
    if (!url || !mark) GTEST_SKIP() << "runs as the child of TlsFloor.ATls10OnlyServerIsRefusedUnderAPermissivePolicy";

    // Under this policy a plain curl handshake with the TLS 1.0 server succeeds ...
    CURL* plain = curl_easy_init();
    ASSERT_NE(plain, nullptr);
    const std::string ca = test::test_ca_file();
    curl_easy_setopt(plain, CURLOPT_URL, url);
    curl_easy_setopt(plain, CURLOPT_CAINFO, ca.c_str());
    // Without a callback libcurl writes the body to stdout. The return value must equal the number
    // of bytes offered, or the transfer ends with a write error.
    curl_easy_setopt(plain, CURLOPT_WRITEFUNCTION,
                     +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
    const CURLcode plain_result = curl_easy_perform(plain);
    long plain_status = 0;
    // Has to be read before the cleanup, which frees the handle.
    curl_easy_getinfo(plain, CURLINFO_RESPONSE_CODE, &plain_status);
    curl_easy_cleanup(plain);
    // The control for the rest: the server is reachable, its certificate is accepted and this
    // policy permits TLS 1.0, so the refusal below comes from the client's own settings.
    ASSERT_EQ(plain_result, CURLE_OK) << curl_easy_strerror(plain_result);
    EXPECT_EQ(plain_status, 200);

    // ... and the client's own request refuses it.
    const ServiceConfig service{url, std::chrono::milliseconds(5000)};
    auto sent = send_request(build_request(service, "GET", "/", std::nullopt, std::nullopt));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Server nicht erreichbar.");
    // Written last, and an assertion that fails above returns before it, so the mark shows that
    // the child got through both requests.
    std::ofstream(mark) << "ran";
}

// Starts a program with extra environment entries; its stdout goes to `out_fd` when given.
pid_t spawn_with(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, int out_fd = -1) {
    // The added entries stand before the inherited ones, so a search from the front finds them
    // first, for example when OPENSSL_CONF is already set.
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    // The pointers are taken after env_text is complete, since growing it could move the strings
    // they point to. The same holds for the arguments below; both lists end with a null pointer.
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_text(args);
    std::vector<char*> argv;
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    pid_t pid = -1;
    // Looks up a bare name such as openssl in PATH; a name with a slash is used as it is. It
    // returns an error number on failure, which becomes -1 for the caller.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The port that `openssl s_server` reports in its "ACCEPT 127.0.0.1:PORT" line.
std::string accepted_port(int fd) {
    std::string line;
    char c = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Without this a read from a silent server would block, and the deadline would not be checked
    // again.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t got = read(fd, &c, 1);
        // End of the pipe: the server has exited, so waiting for the deadline is pointless.
        if (got == 0) break;
        if (got < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (c != '\n') {
            line.push_back(c);
        } else if (line.rfind("ACCEPT 127.0.0.1:", 0) == 0) {
            return line.substr(17);
        } else {
            line.clear();
        }
    }
    return {};
}

TEST(TlsFloor, ATls10OnlyServerIsRefusedUnderAPermissivePolicy) {
    char folder_template[] = "/tmp/halvic-tls-floor-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::filesystem::path folder(folder_template);
    const std::string conf = (folder / "permissive.cnf").string();
    // The machine's policy as permissive as it gets: TLS 1.0 and any cipher.
    std::ofstream(conf) << "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n"
                           "[ssl_sect]\nsystem_default = system_default_sect\n"
                           "[system_default_sect]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
    const std::string ca_dir = test::test_ca_dir();

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Port 0 lets the system choose a free one, which is why it has to be read from the output.
    // -www makes the server answer a GET with a status page, the 200 that the child expects.
    const pid_t server = spawn_with({"openssl", "s_server", "-tls1", "-www", "-accept", "127.0.0.1:0", "-cert",
                                     ca_dir + "/server.pem", "-key", ca_dir + "/server.key"},
                                    {"OPENSSL_CONF=" + conf}, out[1]);
    // The server has its own copy of the write end. If this one stayed open, accepted_port would
    // not see the end of the pipe when the server exits.
    close(out[1]);
    ASSERT_GT(server, 0);
    const std::string port = accepted_port(out[0]);

    // Does not read as a normal exit, so the check below also fails when no child was started.
    int status = -1;
    const std::string mark = (folder / "mark").string();
    if (!port.empty()) {
        const pid_t child = spawn_with({"/proc/self/exe", "--gtest_filter=TlsFloor.ChildRequest"},
                                       {"OPENSSL_CONF=" + conf, "HALVIC_TLS_FLOOR_URL=https://127.0.0.1:" + port,
                                        "HALVIC_TLS_FLOOR_MARK=" + mark});
        if (child > 0) waitpid(child, &status, 0);
    }
    // The server is ended and collected before the assertions, so that a failed one cannot leave
    // it running.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    close(out[0]);
    ASSERT_FALSE(port.empty()) << "openssl s_server did not start";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The exit status is not enough: a skipped test also exits with 0, and the mark tells the two
    // apart.
    std::string ran;
    std::ifstream(mark) >> ran;
    EXPECT_EQ(ran, "ran") << "the child did not get to its end";
    std::filesystem::remove_all(folder);
}

// The issuer is trusted, so the refusal has to come from comparing the host name in the
// certificate with the address requested.
TEST(HttpTrust, ACertificateForAnotherHostIsRefused) {
    test::LocalService::Options options;
    options.cert = "wrong";  // issued by the trusted test CA, but for wrong.example only
    test::LocalService wrong(options);
    const ServiceConfig service{wrong.base_url(), std::chrono::milliseconds(5000)};
    auto sent = send_request(build_request(service, "GET", "/api/bootstrap", std::nullopt, std::nullopt));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Server nicht erreichbar.");
}

}  // namespace
}  // namespace halvic
