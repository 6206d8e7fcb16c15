#include "backend/realtime_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include "records/ascii_case.h"

namespace halvic {

namespace {

// Host names and IPv4 literals; anything else (spaces, control bytes, "@") would end up
// in the Host header or the TLS name check, so it makes the URL unusable.
bool plain_host_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '-' || c == '.' || c == '_';
}

bool ipv6_char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.'; }

// Bytes that may stand in a request target as sent on the wire.
bool target_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u != 127;
}

}  // namespace

std::string WsUrl::host_header() const {
    std::string out = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != 443) out += ":" + std::to_string(port);
    return out;
}

std::string WsUrl::origin() const { return "wss://" + host_header(); }

std::string realtime_url(std::string_view service_base_url) {
    constexpr std::string_view https = "https://";
    if (service_base_url.substr(0, https.size()) != https) return {};
    return "wss://" + std::string(service_base_url.substr(https.size())) + "/ws";
}

std::optional<WsUrl> parse_ws_url(std::string_view url) {
    // Parsed by libcurl, as the HTTP side's origins are: the URL's parts as it splits them.
    // "wss" is not one of its schemes, so it gives no default port; the path stays as it
    // stands (no dot segments removed).
    if (!starts_with_ignoring_ascii_case(url, "wss://")) return std::nullopt;
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle) return std::nullopt;
    // The fragment never goes on the wire, so nothing in it can make the URL unusable.
    const std::string text(url.substr(0, url.find('#')));
    // A ":" without a port is refused; libcurl would read it as the default port.
    const std::string_view authority = std::string_view(text).substr(6, text.find_first_of("/?", 6) - 6);
    if (authority.ends_with(':')) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    const auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
        std::string out(value);
        curl_free(value);
        return out;
    };
    // User info or an IPv6 zone would never reach the Host header or the TLS name check
    // as the service expects them: such a URL is unusable.
    if (part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_ZONEID)) return std::nullopt;
    const std::optional<std::string> host = part(CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;

    WsUrl out;
    if (host->front() == '[') {
        const std::string_view bare = std::string_view(*host).substr(1, host->size() - 2);
        if (bare.empty() || host->back() != ']' || !std::all_of(bare.begin(), bare.end(), ipv6_char)) {
            return std::nullopt;
        }
        out.host = lowercase_ascii(bare);
    } else {
        if (!std::all_of(host->begin(), host->end(), plain_host_char)) return std::nullopt;
        out.host = lowercase_ascii(*host);
    }
    if (const std::optional<std::string> port = part(CURLUPART_PORT)) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), value);
        if (error != std::errc() || end != port->data() + port->size() || value == 0 || value > 65535) {
            return std::nullopt;
        }
        out.port = static_cast<std::uint16_t>(value);
    }
    out.target = part(CURLUPART_PATH).value_or("/");
    if (out.target.empty()) out.target = "/";
    if (const std::optional<std::string> query = part(CURLUPART_QUERY)) out.target += "?" + *query;
    if (!std::all_of(out.target.begin(), out.target.end(), target_char)) return std::nullopt;
    return out;
}

bool same_ws_origin(std::string_view a, std::string_view b) {
    const auto left = parse_ws_url(a);
    const auto right = parse_ws_url(b);
    return left && right && left->host == right->host && left->port == right->port;
}

std::optional<std::string> redirect_target(std::string_view current, std::string_view location) {
    // Surrounding white space is not part of a header value.
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    if (location.empty()) return std::nullopt;

    std::string candidate;
    if (starts_with_ignoring_ascii_case(location, "wss://")) {
        candidate = std::string(location);
    } else if (starts_with_ignoring_ascii_case(location, "https://")) {
        candidate = "wss://" + std::string(location.substr(8));
    } else if (location.front() == '/' && (location.size() == 1 || location[1] != '/')) {
        const auto here = parse_ws_url(current);
        if (!here) return std::nullopt;
        candidate = here->origin() + std::string(location);
    } else {
        return std::nullopt;
    }
    const auto parsed = parse_ws_url(candidate);
    if (!parsed) return std::nullopt;
    return parsed->text();
}

}  // namespace halvic
