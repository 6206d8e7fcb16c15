// HTTPS requests over libcurl.
//
// Sections:
//   Origins and credentials  origin_of (libcurl's URL API), redirect checks, header drops
//   Building                 HttpRequest headers, service URLs
//   Error texts and encoding  api_error_text, percent_encode
//   One transfer             detail::Transfer: one easy handle driven on the caller's thread
//   Reply body               ReplyBody, streamed or read whole
//   Sending                  redirects followed here, send_request, send_json
#include "backend/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "backend/curl_setup.h"
#include "backend/job_workers.h"
#include "backend/shared_connections.h"
#include "records/ascii_case.h"
#include "records/hex.h"
#include "records/json_writer.h"
#include "records/manifest.h"

namespace halvic {

namespace {

constexpr std::string_view kTransportText = "Server nicht erreichbar.";
constexpr std::string_view kRejectedText = "Anfrage vom Server abgelehnt.";
constexpr int kMaxRedirects = 5;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool is_absolute(std::string_view url) { return starts_with(url, "http://") || starts_with(url, "https://"); }

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url) {
    CURLU* handle = curl_url();
    if (!handle) return std::nullopt;
    std::optional<Origin> out;
    if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            Origin origin{scheme, host, port};
            origin.host = lowercase_ascii(origin.host);
            out = std::move(origin);
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(handle);
    return out;
}

void drop_credentials(HttpRequest& request) {
    std::erase_if(request.headers, [](const HttpHeader& header) { return header.credential; });
}

void drop_body_headers(HttpRequest& request) {
    std::erase_if(request.headers, [](const HttpHeader& header) { return equals_ignoring_ascii_case(header.name, "Content-Type"); });
}

}  // namespace

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool follow_redirect(HttpRequest& request, std::optional<std::string>& body, long status, const std::string& next,
                     std::string_view first_url) {
    if (!is_redirect_status(status)) return false;
    const bool from_https = starts_with(request.url, "https://");
    if (!is_absolute(next) || (from_https && !starts_with(next, "https://"))) return false;
    const std::optional<Origin> next_origin = origin_of(next);
    if (!next_origin) return false;
    if (status == 301 || status == 302 || status == 303) {
        request.method = "GET";
        body.reset();
        drop_body_headers(request);
    } else if (body && next_origin != origin_of(std::string(first_url))) {
        return false;  // a body never goes to another origin
    }
    // Once the credentials have been left out they stay out, also when the chain comes
    // back to the service.
    if (!is_service_url(next, request.service_origin)) drop_credentials(request);
    request.url = next;
    return true;
}

// ---------------------------------------------------------------------------------------
// Building

void HttpRequest::add_header(std::string name, std::string value) {
    headers.push_back(HttpHeader{std::move(name), std::move(value), false});
}

const HttpHeader* HttpRequest::find_header(std::string_view name) const {
    for (const HttpHeader& header : headers) {
        if (equals_ignoring_ascii_case(header.name, name)) return &header;
    }
    return nullptr;
}

bool HttpRequest::has_header(std::string_view name) const { return find_header(name) != nullptr; }

bool is_service_url(std::string_view url, std::string_view base_url) {
    if (url == base_url) return true;
    return url.size() > base_url.size() && starts_with(url, base_url) && url[base_url.size()] == '/';
}

HttpRequest build_request(const ServiceConfig& service, std::string_view method, std::string_view path_or_url,
                          const std::optional<std::string>& session_token,
                          const std::optional<std::string>& csrf_token) {
    HttpRequest request;
    request.method = std::string(method);
    request.url = is_absolute(path_or_url) ? std::string(path_or_url) : service.base_url + std::string(path_or_url);
    request.service_origin = service.base_url;
    request.timeout = service.request_timeout;
    request.reply_limit = kReplyBodyLimit;
    request.headers.push_back({"X-Halvic-Client", "native", false});
    request.headers.push_back({"User-Agent", std::string("HalvicNative/") + VERSION_TEXT, false});
    if (is_service_url(request.url, service.base_url)) {
        if (session_token && !session_token->empty()) {
            request.headers.push_back({"Authorization", "Bearer " + *session_token, true});
        }
        if (csrf_token && !csrf_token->empty()) {
            request.headers.push_back({"X-CSRF-Token", *csrf_token, true});
        }
    }
    return request;
}

// ---------------------------------------------------------------------------------------
// Error texts and encoding

namespace {

std::optional<std::string> error_member(std::string_view body) {
    auto parsed = json::parse_value(body);
    if (parsed.ok() && parsed->is_object()) {
        const auto it = parsed->find("error");
        if (it != parsed->end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

// A body cut off at the limit, most often inside a long "error" string: the document is
// closed after the cut, stepping back over a partial character or escape (at most 12
// bytes: "\uD83D\uDE0" is the longest). The parser accepts only whole, valid UTF-8
// characters, so the text it yields ends at a character boundary.
std::optional<std::string> error_member_of_cut_body(std::string_view body) {
    for (std::size_t back = 0; back <= 12 && back <= body.size(); ++back) {
        const std::string_view kept = body.substr(0, body.size() - back);
        for (const std::string_view closing : {std::string_view("\"}"), std::string_view("}")}) {
            std::string candidate;
            candidate.reserve(kept.size() + closing.size());
            candidate.append(kept).append(closing);
            if (auto text = error_member(candidate)) return text;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string api_error_text(const RequestError& error) {
    if (error.kind == RequestError::Kind::Transport) return std::string(kTransportText);
    if (auto text = error_member(error.body)) return std::move(*text);
    if (error.truncated) {
        if (auto text = error_member_of_cut_body(error.body)) return std::move(*text);
    }
    return std::string(kRejectedText);
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            append_hex(out, &byte, 1, HexLetters::upper);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// One transfer: one easy handle in a multi handle of its own, driven on the caller's
// thread, so the body can be handed on while it is still arriving.

namespace detail {

class Transfer {
public:
    Transfer(const HttpRequest& request, const std::optional<std::string>& body, std::chrono::milliseconds timeout) {
        ensure_curl_initialised();
        if (body) body_ = *body;
        reply_limit_ = request.reply_limit;
        // The thread's own multi handle keeps the connection for the next request.
        multi_ = thread_multi_handle();
        owns_multi_ = multi_ == nullptr;
        if (owns_multi_) multi_ = curl_multi_init();
        easy_ = take_easy_handle();
        if (!multi_ || !easy_) return;
        setup_ok_ = configure(request, body.has_value(), timeout) && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
        added_ = setup_ok_;
    }

    ~Transfer() {
        if (added_) curl_multi_remove_handle(multi_, easy_);
        give_back_easy_handle(easy_);
        if (multi_ && owns_multi_) curl_multi_cleanup(multi_);
        if (header_list_) curl_slist_free_all(header_list_);
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Runs until the final response's headers are in, or the transfer has ended.
    // True when there is a response to look at.
    bool await_headers() {
        if (!setup_ok_) return false;
        while (!headers_done_ && !done_) step();
        return headers_done_;
    }

    long status() const { return status_; }

    std::optional<std::string> redirect_url() const {
        char* url = nullptr;
        if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &url) != CURLE_OK || !url) return std::nullopt;
        return std::string(url);
    }

    std::string_view next_chunk() {
        current_.clear();
        while (pending_.empty() && !done_) step();
        if (pending_.empty()) return {};
        current_.swap(pending_);
        return current_;
    }

    // Whether the body went on beyond the limit of a status error (kErrorBodyLimit): the
    // transfer was ended there, so nothing beyond it was received.
    bool body_cut() const { return body_cut_; }
    bool reply_too_long() const { return reply_too_long_; }

    std::optional<std::string> failure() const {
        if (!setup_ok_) return std::string("request could not be set up");
        if (reply_too_long_) return std::string("reply body longer than its limit");
        if (done_ && result_ != CURLE_OK) return std::string(curl_easy_strerror(result_));
        return std::nullopt;
    }

private:
    bool configure(const HttpRequest& request, bool has_body, std::chrono::milliseconds timeout) {
        bool ok = true;
        const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK; };
        ok = set_common_options(easy_, request.url, timeout) && ok;
        for (const HttpHeader& header : request.headers) {
            if (is_sendable_header(header)) append_header(curl_header_line(header));
        }
        append_header("Expect:");  // no 100-continue round trip before a body

        if (request.method == "GET" && !has_body) {
            set(CURLOPT_HTTPGET, 1L);
        } else if (request.method == "POST") {
            set(CURLOPT_POST, 1L);
        } else {
            set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // libcurl sends a request again, unasked, when a reused connection breaks before
        // any reply; a change must never reach the service twice, so it goes on a new
        // connection (which still resumes the TLS session).
        if (request.method != "GET" || has_body) set(CURLOPT_FRESH_CONNECT, 1L);
        if (has_body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
            set(CURLOPT_POSTFIELDS, body_.data());
        }
        set(CURLOPT_HTTPHEADER, header_list_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        set(CURLOPT_WRITEDATA, this);
        set(CURLOPT_PRIVATE, static_cast<void*>(this));
        return ok && header_ok_;
    }

    void append_header(const std::string& line) {
        curl_slist* extended = curl_slist_append(header_list_, line.c_str());
        if (!extended) {
            header_ok_ = false;
            return;
        }
        header_list_ = extended;
    }

    // One round: let curl work, then wait for the socket (or curl's own timer) if nothing
    // new has come of it.
    void step() {
        const std::size_t before = pending_.size();
        const bool headers_before = headers_done_;
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            finish(CURLE_FAILED_INIT);
            return;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            // The thread's multi handle may carry another transfer of this thread too.
            void* owner = nullptr;
            if (message->msg != CURLMSG_DONE) continue;
            if (curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner) == CURLE_OK && owner) {
                static_cast<Transfer*>(owner)->finish(message->data.result);
            }
        }
        if (done_ || pending_.size() != before || headers_done_ != headers_before) return;
        if (running == 0) {
            finish(CURLE_RECV_ERROR);
            return;
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }

    void finish(CURLcode result) {
        if (done_) return;
        done_ = true;
        result_ = result;
        // A reply that ended before its header block was complete has no status.
        if (result != CURLE_OK) return;
        if (!headers_done_) {
            long status = 0;
            curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) {
                status_ = status;
                headers_done_ = true;
            }
        }
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 200) {  // 1xx interim responses are followed by the real one
                self->status_ = status;
                self->headers_done_ = true;
                // A status error's body is wanted only as far as its text can matter;
                // limited before its first byte is taken in.
                if (status >= 400) self->body_limit_ = kErrorBodyLimit;
            }
        }
        return length;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::size_t length = size * count;
        if (self->body_limit_) {
            const std::size_t room = *self->body_limit_ - std::min(*self->body_limit_, self->body_taken_);
            if (length > room) {
                self->pending_.append(data, room);
                self->body_taken_ += room;
                self->body_cut_ = true;
                return 0;  // curl ends the transfer (CURLE_WRITE_ERROR)
            }
        }
        // Past its limit an accepted reply fails: a JSON text cut short is of no use.
        if (self->reply_limit_ && !self->body_limit_ &&
            length > *self->reply_limit_ - std::min(*self->reply_limit_, self->body_taken_)) {
            self->reply_too_long_ = true;
            return 0;
        }
        self->pending_.append(data, length);
        self->body_taken_ += length;
        return length;
    }

    CURLM* multi_ = nullptr;
    bool owns_multi_ = false;
    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    bool header_ok_ = true;
    bool setup_ok_ = false;
    bool added_ = false;
    std::string body_;
    std::string pending_;
    std::string current_;
    std::optional<std::size_t> body_limit_;
    std::optional<std::size_t> reply_limit_;
    std::size_t body_taken_ = 0;
    bool body_cut_ = false;
    bool reply_too_long_ = false;
    bool headers_done_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    long status_ = 0;
};

}  // namespace detail

// ---------------------------------------------------------------------------------------
// Reply body

ReplyBody::ReplyBody(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
ReplyBody::~ReplyBody() = default;
std::string_view ReplyBody::next_chunk() { return transfer_->next_chunk(); }
std::optional<std::string> ReplyBody::failure() const { return transfer_->failure(); }
long ReplyBody::status() const { return transfer_->status(); }
bool ReplyBody::too_long() const { return transfer_->reply_too_long(); }

std::optional<std::string> ReplyBody::read_all() {
    std::string all;
    for (std::string_view chunk = next_chunk(); !chunk.empty(); chunk = next_chunk()) all.append(chunk);
    if (failure()) return std::nullopt;
    return all;
}

// ---------------------------------------------------------------------------------------
// Sending, with redirects followed here rather than by curl: curl would carry the CSRF
// token to any host and turn a PATCH into a bodiless request.

namespace {

SendOutcome transport_error() { return Failure{RequestError{RequestError::Kind::Transport, {}}}; }

// A status error's body, at most kErrorBodyLimit bytes of it; none when the connection
// failed before the body ended or reached the limit.
std::optional<RequestError> read_error_body(detail::Transfer& transfer) {
    RequestError error{RequestError::Kind::Status, {}};
    for (std::string_view chunk = transfer.next_chunk(); !chunk.empty(); chunk = transfer.next_chunk()) {
        error.body.append(chunk);
    }
    error.truncated = transfer.body_cut() || error.body.size() > kErrorBodyLimit;
    if (error.body.size() > kErrorBodyLimit) error.body.resize(kErrorBodyLimit);
    if (transfer.failure() && !error.truncated) return std::nullopt;
    return error;
}

SendOutcome send(HttpRequest request, std::optional<std::string> body) {
    if (network_refused_here()) return transport_error();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + request.timeout;
    const std::string first_url = request.url;
    for (int hop = 0;; ++hop) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return transport_error();
        auto transfer = std::make_unique<detail::Transfer>(request, body, remaining);
        if (!transfer->await_headers()) return transport_error();
        const long status = transfer->status();

        std::optional<std::string> next;
        if (is_redirect_status(status)) next = transfer->redirect_url();
        if (next) {
            transfer.reset();
            if (hop >= kMaxRedirects) return transport_error();
            if (!follow_redirect(request, body, status, *next, first_url)) return transport_error();
            continue;
        }

        if (status >= 400) {
            std::optional<RequestError> error = read_error_body(*transfer);
            if (!error) return transport_error();
            return Failure{std::move(*error)};
        }
        return std::make_unique<ReplyBody>(std::move(transfer));
    }
}

}  // namespace

SendOutcome send_request(HttpRequest request) { return send(std::move(request), std::nullopt); }

SendOutcome send_request(HttpRequest request, std::string body) {
    if (!request.has_header("Content-Type")) request.add_header("Content-Type", "application/json");
    return send(std::move(request), std::move(body));
}

SendOutcome send_json(HttpRequest request, const json::Value& body) {
    return send_request(std::move(request), records::write_compact(body));
}

}  // namespace halvic
