/*
 * Streams a request body from an open descriptor through libcurl and collects the reply in memory
 * up to a cap. send_file_request sets up one easy handle and blocks in curl_easy_perform, during
 * which curl calls back into a Transfer on the stack: on_read supplies the body, on_body gathers
 * the reply. Both record in that object why they stopped, because curl's result code alone cannot
 * tell an unreadable file from a network failure or a capped reply from a broken one.
 */
#include "backend/upload.h"

#include <curl/curl.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "backend/curl_setup.h"
#include "backend/job_workers.h"

namespace halvic {

namespace {

struct Transfer {
    CURL* easy = nullptr;
    int fd = -1;
    std::uint64_t remaining = 0;
    bool read_failed = false;
    std::string body;
    bool overflowed = false;

    // Hands curl at most `remaining` bytes, so a file that grew meanwhile still sends just the
    // promised size. A short read is fine: curl calls again for the rest.
    static std::size_t on_read(char* into, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(self->remaining, static_cast<std::uint64_t>(size) * count));
        // Zero tells curl the body is complete.
        if (wanted == 0) return 0;
        for (;;) {
            const ssize_t got = ::read(self->fd, into, wanted);
            if (got > 0) {
                self->remaining -= static_cast<std::uint64_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (got < 0 && errno == EINTR) continue;
            // An error, or the file ended before its size: what was promised cannot be sent.
            self->read_failed = true;
            return CURL_READFUNC_ABORT;
        }
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::size_t length = size * count;
        // A status error's body is read only as far as its text can matter.
        long status = 0;
        curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &status);
        const std::size_t limit = status >= 400 ? kErrorBodyLimit : kUploadReplyLimit;
        if (self->body.size() + length > limit) {
            // Keeps the part that still fits: with 1048000 bytes held under the 1048576 limit, a
            // chunk of 1000 adds 576. The min stops the unsigned subtraction from wrapping if the
            // body is already past the limit.
            self->body.append(data, limit - std::min(limit, self->body.size()));
            self->overflowed = true;
            return 0;  // ends the transfer
        }
        self->body.append(data, length);
        return length;
    }
};

struct EasyHandle {
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    // The handle goes first because it still points at the header list, which curl does not copy.
    ~EasyHandle() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
    bool add(const std::string& line) {
        // On failure the append returns null and leaves the old list intact, so `headers` is
        // replaced only on success and nothing leaks.
        curl_slist* extended = curl_slist_append(headers, line.c_str());
        if (!extended) return false;
        headers = extended;
        return true;
    }
};

FileSendError transport_error() { return FileSendError{false, RequestError{RequestError::Kind::Transport, {}}}; }

}  // namespace

Result<FileSendReply, FileSendError> send_file_request(const HttpRequest& request, int fd, std::uint64_t size) {
    if (network_refused_here()) return Failure{transport_error()};
    ensure_curl_initialised();
    EasyHandle handle;
    if (!handle.easy) return Failure{transport_error()};
    Transfer transfer;
    transfer.easy = handle.easy;
    transfer.fd = fd;
    transfer.remaining = size;

    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        // After the first failure `ok` stays false and later options are skipped; one check before
        // the transfer covers them all.
        ok = ok && curl_easy_setopt(handle.easy, option, value) == CURLE_OK;
    };
    for (const HttpHeader& header : request.headers) {
        if (is_sendable_header(header)) ok = ok && handle.add(curl_header_line(header));
    }
    ok = ok && handle.add("Expect:");  // no 100-continue round trip before the body
    ok = ok && set_common_options(handle.easy, request.url, request.timeout);
    set(CURLOPT_POST, 1L);
    // Replaces just the method word; CURLOPT_POST still makes curl send a body.
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    set(CURLOPT_READFUNCTION, &Transfer::on_read);
    set(CURLOPT_READDATA, &transfer);
    set(CURLOPT_HTTPHEADER, handle.headers);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    if (!ok) return Failure{transport_error()};

    const CURLcode result = curl_easy_perform(handle.easy);
    // Checked before curl's result, since the aborted read would otherwise be reported as a
    // transport error.
    if (transfer.read_failed) return Failure{FileSendError{true, {}}};
    long status = 0;
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status);
    // A reply cut off at the cap still has its status; any other failure is transport.
    const bool cut_off = result == CURLE_WRITE_ERROR && transfer.overflowed;
    // The status stays 0 when no response arrived.
    if ((result != CURLE_OK && !cut_off) || status < 100) return Failure{transport_error()};
    if (status >= 400) {
        if (transfer.body.size() > kErrorBodyLimit) {
            transfer.body.resize(kErrorBodyLimit);
            transfer.overflowed = true;
        }
        return Failure{FileSendError{false, RequestError{RequestError::Kind::Status, std::move(transfer.body),
                                                         transfer.overflowed}}};
    }
    return FileSendReply{status, std::move(transfer.body), transfer.overflowed};
}

}  // namespace halvic
