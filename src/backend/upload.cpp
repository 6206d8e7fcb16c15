#include "backend/upload.h"

#include <curl/curl.h>
#include <cerrno>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/trusted_roots_store.h"

namespace halvic {

namespace {

void ensure_curl_initialised() {
    static const bool initialised = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
        return true;
    }();
    (void)initialised;
}

// The compiled-in roots, read once: parsing them costs far more than a handshake.
X509_STORE* trust_store() {
    static X509_STORE* const store = [] {
        X509_STORE* made = X509_STORE_new();
        if (made && add_trusted_roots(made) && X509_STORE_set_flags(made, X509_V_FLAG_TRUSTED_FIRST) == 1) {
            return made;
        }
        X509_STORE_free(made);
        return static_cast<X509_STORE*>(nullptr);
    }();
    return store;
}

// Without the store the connection fails; it never falls back to the machine's roots.
CURLcode use_trusted_roots(CURL*, void* ssl_context, void*) {
    X509_STORE* store = trust_store();
    if (!store || X509_STORE_up_ref(store) != 1) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_context), store);
    return CURLE_OK;
}

// A control character in a name or value would let curl send a header of its choosing.
bool is_safe_header(const HttpHeader& header) {
    if (header.name.empty()) return false;
    const bool name_ok = std::all_of(header.name.begin(), header.name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && c != ':' && c != ';';
    });
    const bool value_ok = std::none_of(header.value.begin(), header.value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
    return name_ok && value_ok;
}

struct Transfer {
    int fd = -1;
    std::uint64_t remaining = 0;
    bool read_failed = false;
    std::string body;
    bool overflowed = false;

    static std::size_t on_read(char* into, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(self->remaining, static_cast<std::uint64_t>(size) * count));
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
        if (self->body.size() + length > kUploadReplyLimit) {
            self->body.append(data, kUploadReplyLimit - self->body.size());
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
    ~EasyHandle() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
    bool add(const std::string& line) {
        curl_slist* extended = curl_slist_append(headers, line.c_str());
        if (!extended) return false;
        headers = extended;
        return true;
    }
};

FileSendError transport_error() { return FileSendError{false, RequestError{RequestError::Kind::Transport, {}}}; }

}  // namespace

Result<FileSendReply, FileSendError> send_file_request(const HttpRequest& request, int fd, std::uint64_t size) {
    ensure_curl_initialised();
    EasyHandle handle;
    if (!handle.easy) return Failure{transport_error()};
    Transfer transfer;
    transfer.fd = fd;
    transfer.remaining = size;

    bool ok = true;
    const auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(handle.easy, option, value) == CURLE_OK;
    };
    for (const HttpHeader& header : request.headers) {
        if (!is_safe_header(header)) continue;
        ok = ok && handle.add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    ok = ok && handle.add("Expect:");  // no 100-continue round trip before the body
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &use_trusted_roots);
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_POST, 1L);
    if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    set(CURLOPT_READFUNCTION, &Transfer::on_read);
    set(CURLOPT_READDATA, &transfer);
    set(CURLOPT_HTTPHEADER, handle.headers);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    if (!ok) return Failure{transport_error()};

    const CURLcode result = curl_easy_perform(handle.easy);
    if (transfer.read_failed) return Failure{FileSendError{true, {}}};
    long status = 0;
    curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status);
    // A reply cut off at the cap still has its status; any other failure is transport.
    const bool cut_off = result == CURLE_WRITE_ERROR && transfer.overflowed;
    if ((result != CURLE_OK && !cut_off) || status < 100) return Failure{transport_error()};
    if (status >= 400) {
        return Failure{FileSendError{false, RequestError{RequestError::Kind::Status, std::move(transfer.body)}}};
    }
    return FileSendReply{status, std::move(transfer.body), transfer.overflowed};
}

}  // namespace halvic
