#include "backend/update_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "backend/http.h"
#include "backend/spawn.h"
#include "platform/data_dir.h"
#include "platform/elf_check.h"
#include "platform/install_lock.h"
#include "platform/posix_io.h"
#include "records/hex.h"
#include "records/manifest.h"
#include "records/unicode_text.h"

namespace halvic {

namespace {

constexpr std::chrono::seconds kReleaseCheckTimeout{20};
// Where a Linux build finds its program when the manifest names no usable URL; the
// Windows file is never a fallback here.
constexpr std::string_view kDefaultDownloadPath = "/api/download/linux";

HttpRequest plain_get(std::string url, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers.push_back({"X-Halvic-Client", "native", false});
    request.timeout = timeout;
    return request;
}

bool is_https_url(std::string_view url) { return url.size() > 7 && url.starts_with("https://"); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool digests_match(std::string_view actual, std::string_view expected) {
    expected = trim_white_space(expected);
    if (actual.size() != expected.size()) return false;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (ascii_lower(actual[i]) != ascii_lower(expected[i])) return false;
    }
    return true;
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The partial file, written while the body arrives; closed on every path.
class PartialFile {
public:
    explicit PartialFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700)) {}
    bool is_open() const { return fd_.valid(); }
    bool write(std::string_view bytes) { return write_all(fd_.get(), bytes); }
    void sync_and_close() {
        if (fd_.valid()) ::fsync(fd_.get());
        fd_.reset();
    }

private:
    UniqueFd fd_;
};

}  // namespace

std::string resolve_update_url(std::string_view base_url, std::string_view url) {
    if (is_https_url(url)) return std::string(url);
    if (url.starts_with("/")) return std::string(base_url) + std::string(url);
    return std::string(base_url) + std::string(kDefaultDownloadPath);
}

std::optional<std::string> download_update(std::string_view url, std::string_view expected_sha256,
                                           const std::filesystem::path& destination,
                                           std::chrono::milliseconds timeout) {
    if (!is_https_url(url)) return std::string(kUnsafeUpdateUrlText);
    // Redirects are followed by the request code itself, which never leaves https.
    SendOutcome sent = send_request(plain_get(std::string(url), timeout));
    if (!sent) return std::string(kDownloadFailedText);
    ReplyBody& body = *sent.value();

    std::filesystem::path partial = destination;
    partial.replace_extension("part");
    PartialFile file(partial);
    if (!file.is_open()) return std::string(kUpdateCacheWriteText);

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return std::string(kUpdateStorageText);
    }
    for (;;) {
        const std::string_view chunk = body.next_chunk();
        if (chunk.empty()) break;
        EVP_DigestUpdate(digest.get(), chunk.data(), chunk.size());
        if (!file.write(chunk)) return std::string(kUpdateStorageText);
    }
    if (body.failure()) return std::string(kDownloadBrokenText);
    file.sync_and_close();

    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    const std::string actual = hex_of(bytes, length);
    std::error_code error;
    if (!digests_match(actual, expected_sha256)) {
        std::filesystem::remove(partial, error);
        return std::string(kDigestMismatchText);
    }
    // A file that matches its digest but is no program for this machine (the manifest
    // pointing at another platform's build) must never replace the running one.
    if (!is_native_executable(partial)) {
        std::filesystem::remove(partial, error);
        return std::string(kNotAProgramText);
    }
    std::filesystem::remove(destination, error);
    std::filesystem::rename(partial, destination, error);
    if (error) return std::string(kActivateFailedText);
    return std::nullopt;
}

void check_for_update(JobContext context, bool manual, const Environment& environment) {
    auto finish = [&](UpdateOutcome outcome) {
        send_job_result(context, JobResult::UpdateChecked{manual, std::move(outcome)});
    };
    const std::string& base_url = context.service->base_url;
    HttpRequest manifest_request = plain_get(base_url + "/api/client/releases", kReleaseCheckTimeout);
    manifest_request.reply_limit = kReplyBodyLimit;
    SendOutcome sent = send_request(std::move(manifest_request));
    if (!sent) return finish(std::string(kUpdateUnreachableText));
    auto manifest = read_release_manifest_from_stream(*sent.value());
    if (!manifest) return finish(std::string(kManifestInvalidText));
    const ManifestEntry* entry = entry_for_platform(manifest.value());
    if (!entry || !is_update(*entry)) return finish(UpdateUpToDate{});

    const auto usable = usable_data_dir(environment);
    if (!usable) return finish(std::string(kUpdateCacheWriteText));
    const std::filesystem::path& folder = *usable;
    const std::filesystem::path destination = folder / kNewProgramName;
    // The start-up check and one the user asked for may overlap: each downloads and
    // verifies on its own, one after the other, into the same files.
    InstallLock lock(folder, InstallLock::Mode::Wait);
    if (!lock.held()) return finish(std::string(kUpdateCacheWriteText));
    if (auto failed = download_update(resolve_update_url(base_url, entry->url), entry->sha256, destination)) {
        return finish(std::move(*failed));
    }
    finish(ReadyUpdate{entry->version, destination.string()});
}

void spawn_update_check(const JobContext& context, bool manual) {
    start_job(context, [](JobContext clone, bool is_manual) { check_for_update(std::move(clone), is_manual); }, manual);
}

}  // namespace halvic
