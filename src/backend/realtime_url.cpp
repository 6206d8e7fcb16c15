#include "backend/realtime_url.h"

#include <cctype>

namespace halvic {

namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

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

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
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
    constexpr std::string_view scheme = "wss://";
    if (!starts_with_nocase(url, scheme)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto end_of_authority = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end_of_authority);
    std::string_view target = end_of_authority == std::string_view::npos ? std::string_view{} : rest.substr(end_of_authority);

    WsUrl out;
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view host = authority.substr(1, close - 1);
        if (host.empty()) return std::nullopt;
        for (char c : host) {
            if (!ipv6_char(c)) return std::nullopt;
        }
        out.host = lower(host);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port_text = after.substr(1);
            if (port_text.empty()) return std::nullopt;
        }
    } else {
        const auto colon = authority.find(':');
        const std::string_view host = authority.substr(0, colon);
        if (host.empty()) return std::nullopt;
        for (char c : host) {
            if (!plain_host_char(c)) return std::nullopt;
        }
        out.host = lower(host);
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return std::nullopt;
        }
    }
    if (!port_text.empty()) {
        if (port_text.size() > 5) return std::nullopt;
        unsigned value = 0;
        for (char c : port_text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(value);
    }
    for (char c : target) {
        if (!target_char(c)) return std::nullopt;
    }
    if (target.empty()) {
        out.target = "/";
    } else if (target.front() == '?') {
        out.target = "/" + std::string(target);
    } else {
        out.target = std::string(target);
    }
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
    if (starts_with_nocase(location, "wss://")) {
        candidate = std::string(location);
    } else if (starts_with_nocase(location, "https://")) {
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
