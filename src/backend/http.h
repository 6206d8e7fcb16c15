// Requests to the service over HTTPS: building a request (URL, fixed headers, tokens),
// sending it with libcurl, and reading the reply body while it arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_context.h"
#include "records/json_source.h"
#include "records/json_value.h"
#include "records/result.h"

namespace halvic {

struct HttpHeader {
    std::string name;
    std::string value;
    bool credential = false;  // Authorization, X-CSRF-Token: only ever sent to the service
};

// A request ready to be sent.
struct HttpRequest {
    std::string method;  // "GET", "POST", "PATCH", "DELETE"
    std::string url;
    std::vector<HttpHeader> headers;  // sent in this order
    std::string service_origin;       // the base URL: the only place credentials go
    std::chrono::milliseconds timeout{25000};
    // The most of an accepted reply's body that is taken in; none: no limit (a download
    // that stores what it reads as it goes).
    std::optional<std::size_t> reply_limit;

    // A job's extra header, after the fixed ones.
    void add_header(std::string name, std::string value);
    // Case-insensitive, as header names are.
    bool has_header(std::string_view name) const;
    const HttpHeader* find_header(std::string_view name) const;
};

// Whether the URL belongs to the service: the base URL itself or the base URL and "/".
bool is_service_url(std::string_view url, std::string_view base_url);

// The reply is read as JSON: its limit is kReplyBodyLimit.
HttpRequest build_request(const ServiceConfig& service, std::string_view method, std::string_view path_or_url,
                          const std::optional<std::string>& session_token,
                          const std::optional<std::string>& csrf_token);

// The most of a status error's reply body that is read; the rest is never received.
inline constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// The most of an accepted JSON reply that is read (a full workspace is some 10 MB); a
// longer one ends the transfer there as a failed read, so memory stays bounded whatever
// the service sends.
inline constexpr std::size_t kReplyBodyLimit = 64 * 1024 * 1024;

// 301, 302, 303, 307 and 308: the answers whose Location is followed.
bool is_redirect_status(long status);

// Prepares the request for the next hop of a redirect chain after an answer with this
// status and the absolute Location `next`: 301, 302 and 303 continue as a bodiless GET,
// 307 and 308 keep the method and the body; the credentials are dropped for good once
// the chain leaves the service. False when the chain must end as a transport error
// instead: a status that is no redirect, a target that is not absolute http(s), from
// https to http, or a body that would go to another origin than that of `first_url`.
bool follow_redirect(HttpRequest& request, std::optional<std::string>& body, long status, const std::string& next,
                     std::string_view first_url);

// The failure of a sent request.
struct RequestError {
    enum class Kind { Transport, Status };
    Kind kind = Kind::Transport;
    std::string body;        // a status error's reply body, at most kErrorBodyLimit bytes
    bool truncated = false;  // the body went on beyond what `body` holds
};

// The German text for a failed request. From a truncated body the "error" text is read
// as far as it came, ending at a whole character.
std::string api_error_text(const RequestError& error);

// UTF-8 bytes other than letters, digits and "-._~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

namespace detail {
class Transfer;
}

// The body of an accepted reply (status below 400), delivered as it arrives: each
// next_chunk() drives the transfer on the calling thread until more bytes are there or
// the transfer has ended. A broken connection or the time-out ends it with failure().
class ReplyBody final : public json::ByteSource {
public:
    explicit ReplyBody(std::unique_ptr<detail::Transfer> transfer);
    ~ReplyBody() override;
    ReplyBody(const ReplyBody&) = delete;
    ReplyBody& operator=(const ReplyBody&) = delete;

    std::string_view next_chunk() override;
    std::optional<std::string> failure() const override;

    long status() const;
    // The body went on beyond the request's reply limit: the transfer ended there and
    // failure() tells so. The service's fault, not the connection's.
    bool too_long() const;
    // The rest of the body in one text, or none when the transfer fails.
    std::optional<std::string> read_all();

private:
    std::unique_ptr<detail::Transfer> transfer_;
};

using SendOutcome = Result<std::unique_ptr<ReplyBody>, RequestError>;

// Sends without a body (reads).
SendOutcome send_request(HttpRequest request);
// Sends the bytes as the body; "Content-Type: application/json" is added when the
// request has no Content-Type yet.
SendOutcome send_request(HttpRequest request, std::string body);
// Sends the value written compact, members in ascending byte order of their names.
SendOutcome send_json(HttpRequest request, const json::Value& body);

}  // namespace halvic
