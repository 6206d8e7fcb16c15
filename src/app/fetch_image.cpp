#include "app/fetch_image.h"

#include <string_view>
#include <utility>

#include "backend/http.h"
#include "platform/image_cache.h"
#include "platform/image_decode.h"

namespace halvic {

namespace {

constexpr std::size_t kInitialDownloadBuffer = 64 * 1024;

bool is_http_url(std::string_view url) {
    return url.substr(0, 7) == "http://" || url.substr(0, 8) == "https://";
}

// The reply body, or none on a failed transfer, an empty body or one longer than
// kMaxImageBytes (a cut image would not decode, and must not be cached).
std::optional<std::string> download(const JobContext& context, const std::string& url,
                                    const std::optional<std::string>& session_token) {
    HttpRequest request = build_request(*context.service, "GET", url, session_token, std::nullopt);
    SendOutcome sent = send_request(std::move(request));
    if (!sent) return std::nullopt;
    ReplyBody& body = *sent.value();
    std::string bytes;
    bytes.reserve(kInitialDownloadBuffer);
    for (std::string_view chunk = body.next_chunk(); !chunk.empty(); chunk = body.next_chunk()) {
        if (bytes.size() + chunk.size() > kMaxImageBytes) return std::nullopt;
        bytes.append(chunk);
    }
    if (body.failure() || bytes.empty()) return std::nullopt;
    return bytes;
}

void finish(const JobContext& context, const std::string& url, JobResult result) {
    send_job_result(context, std::move(result));
    std::lock_guard lock(context.images_in_flight->mutex);
    context.images_in_flight->urls.erase(url);
}

}  // namespace

void fetch_image(JobContext context, std::string url, std::optional<std::string> session_token,
                 const Environment& environment) {
    if (!is_http_url(url)) {
        finish(context, url, JobResult::ImageFailed{url});
        return;
    }
    const auto cache_path = image_cache_path(url, environment);

    std::optional<DecodedImage> image;
    if (auto cached = read_cached_image(cache_path)) {
        auto decoded = decode_image_to_fit(*cached);
        if (decoded) {
            image = std::move(decoded).value();
        } else {
            // A damaged cache file would fail in every run; drop it and fetch anew.
            remove_cached_image(cache_path);
        }
    }
    if (!image) {
        if (auto bytes = download(context, url, session_token)) {
            auto decoded = decode_image_to_fit(*bytes);
            if (decoded) {
                store_cached_image(cache_path, *bytes);
                image = std::move(decoded).value();
            }
        }
    }
    if (!image) {
        finish(context, url, JobResult::ImageFailed{url});
        return;
    }

    // Reduced to 960 x 960 while it was decoded, so that a large image was never held at
    // its full size.
    JobResult::ImageLoaded loaded{url, std::move(image->rgba), image->width, image->height};
    finish(context, url, std::move(loaded));
}

}  // namespace halvic
