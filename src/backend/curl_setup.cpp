#include "backend/curl_setup.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "backend/shared_connections.h"
#include "platform/trusted_roots_store.h"

namespace halvic {

namespace {

// The compiled-in roots, parsed once: reading some 140 PEM certificates costs tens of
// milliseconds of CPU with OpenSSL 3, far more than the handshake itself, so every
// connection shares this one read-only store. It is installed on each new connection;
// a reused one was verified against it when it was made.
X509_STORE* shared_trust_store() {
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

// Without the store the connection fails: it never goes on with an empty or default one.
// TLS 1.2 is the least accepted, whatever the machine's policy allows (CURLOPT_SSLVERSION
// says the same; this holds even where curl would leave the floor to the policy).
CURLcode use_trusted_roots(CURL*, void* ssl_context, void*) {
    auto* context = static_cast<SSL_CTX*>(ssl_context);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) return CURLE_SSL_CONNECT_ERROR;
    X509_STORE* store = shared_trust_store();
    if (!store || X509_STORE_up_ref(store) != 1) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(context, store);
    return CURLE_OK;
}

}  // namespace

void ensure_curl_initialised() {
    static const bool initialised = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
        return true;
    }();
    (void)initialised;
}

bool is_sendable_header(const HttpHeader& header) {
    if (header.name.empty()) return false;
    const bool name_ok = std::all_of(header.name.begin(), header.name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7F && c != ':' && c != ';';
    });
    // Control characters (other than tab) in a value would let curl send a line break
    // inside a header, that is a header of the value's choosing.
    const bool value_ok = std::none_of(header.value.begin(), header.value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
    return name_ok && value_ok;
}

std::string curl_header_line(const HttpHeader& header) {
    return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

bool set_common_options(CURL* easy, const std::string& url, std::chrono::milliseconds timeout) {
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    if (CURLSH* share = shared_sessions()) set(CURLOPT_SHARE, share);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, timeout.count())));
    // Only the compiled-in roots: neither the machine's bundle nor its certificate folder
    // is named, and the connection's store is replaced by ours.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &use_trusted_roots);
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    return ok;
}

}  // namespace halvic
