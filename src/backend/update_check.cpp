#include "backend/update_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <openssl/evp.h>

#include "backend/http.h"
#include "platform/data_dir.h"
#include "platform/elf_check.h"
#include "platform/install_lock.h"
#include "platform/posix_io.h"
#include "records/ascii_case.h"
#include "records/hex.h"
#include "records/manifest.h"
#include "records/unicode_text.h"

namespace halvic {

namespace {

// Applies to the manifest request alone; the download has its own timeout.
constexpr std::chrono::seconds kReleaseCheckTimeout{20};
// Where a Linux build finds its program when the manifest names no usable URL; the
// Windows file is never a fallback here.
constexpr std::string_view kDefaultDownloadPath = "/api/download/linux";

// Sets no session token, as the download may go to a host other than the service.
HttpRequest plain_get(std::string url, std::chrono::milliseconds timeout) {
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers.push_back({"X-Halvic-Client", "native", false});
    request.timeout = timeout;
    return request;
}

bool is_https_url(std::string_view url) { return url.size() > 7 && url.starts_with("https://"); }

bool digests_match(std::string_view actual, std::string_view expected) {
    return equals_ignoring_ascii_case(actual, trim_white_space(expected));
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The partial file, written while the body arrives; closed on every path.
class PartialFile {
public:
    // Truncating discards what an interrupted download left behind, O_NOFOLLOW refuses a symbolic
    // link under this name, and the mode lets only the owner run the file.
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
    // A path such as "/files/app" is appended to the base URL. What is neither https nor a path,
    // an empty string included, gets the default path instead.
    if (url.starts_with("/")) return std::string(base_url) + std::string(url);
    return std::string(base_url) + std::string(kDefaultDownloadPath);
}

Result<void> download_update(std::string_view url, std::string_view expected_sha256,
                             const std::filesystem::path& destination, std::chrono::milliseconds timeout,
                             const DownloadPieceObserver& observer) {
    if (!is_https_url(url)) return fail_with(std::string(kUnsafeUpdateUrlText));
    // Two checks at once must not write the same partial file: the second waits for the
    // first. The lock is the download's own, so a start that installs never waits here.
    FolderLock lock(destination.parent_path(), kDownloadLockName, FolderLock::Mode::Wait);
    if (!lock.held()) return fail_with(std::string(kUpdateCacheWriteText));
    // Redirects are followed by the request code itself, which never leaves https.
    SendOutcome sent = send_request(plain_get(std::string(url), timeout));
    if (!sent) return fail_with(std::string(kDownloadFailedText));
    ReplyBody& body = *sent.value();

    std::filesystem::path partial = destination;
    partial.replace_extension("part");
    PartialFile file(partial);
    if (!file.is_open()) return fail_with(std::string(kUpdateCacheWriteText));

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        return fail_with(std::string(kUpdateStorageText));
    }
    std::error_code error;
    // A partial file that can never become the program goes at once.
    const auto discard = [&](std::string_view text) {
        std::filesystem::remove(partial, error);
        return fail_with(std::string(text));
    };
    std::uint64_t received = 0;
    for (std::string_view chunk = body.next_chunk(); !chunk.empty(); chunk = body.next_chunk()) {
        // What the connection delivers in one go can be far more than a piece.
        for (std::size_t offset = 0; offset < chunk.size(); offset += kDownloadPieceSize) {
            const std::string_view piece = chunk.substr(offset, kDownloadPieceSize);
            // A body without end must not fill the disk: no program is that large.
            if (piece.size() > kUpdateSizeLimit - received) return discard(kDownloadFailedText);
            received += piece.size();
            EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
            if (!file.write(piece)) return fail_with(std::string(kUpdateStorageText));
            if (observer) observer(piece.size());
        }
    }
    if (body.failure()) return fail_with(std::string(kDownloadBrokenText));
    file.sync_and_close();

    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    const std::string actual = hex_of(bytes, length);
    if (!digests_match(actual, expected_sha256)) return discard(kDigestMismatchText);
    // A file that matches its digest but is no program for this machine (the manifest
    // pointing at another platform's build) must never replace the running one.
    if (!is_native_executable(partial)) return discard(kNotAProgramText);
    std::filesystem::remove(destination, error);
    std::filesystem::rename(partial, destination, error);
    if (error) return fail_with(std::string(kActivateFailedText));
    return {};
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
    const std::filesystem::path destination = *usable / kNewProgramName;
    if (auto downloaded = download_update(resolve_update_url(base_url, entry->url), entry->sha256, destination);
        !downloaded) {
        return finish(downloaded.error());
    }
    finish(ReadyUpdate{entry->version, destination.string()});
}

}  // namespace halvic
