// URLs of the realtime connection: the service's WebSocket address, splitting a
// "wss://" URL into its parts, and where a handshake redirect leads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvic {

struct WsUrl {
    std::string host;       // without brackets for an IPv6 literal; lower case
    std::uint16_t port = 443;
    std::string target;     // path and query, at least "/"

    // "host" or "host:port" as the Host header wants it (the port only when not 443).
    std::string host_header() const;
    // "wss://host[:port]" with the port only when not 443.
    std::string origin() const;
    std::string text() const { return origin() + target; }
};

// The service's base URL with "wss" in place of "https" and "/ws" appended, the port
// kept. A base URL that is not https gives an empty text (no connection can be made).
std::string realtime_url(std::string_view service_base_url);

// Only "wss://" URLs (scheme in any case) with a host and an optional port 1-65535.
std::optional<WsUrl> parse_ws_url(std::string_view url);

// Whether both are "wss://" URLs on the same host and port.
bool same_ws_origin(std::string_view a, std::string_view b);

// The URL a handshake redirect from `current` leads to: an absolute "wss://" URL, an
// "https://" URL (the same address over the WebSocket scheme) or a path beginning with
// one "/" on the current origin. Anything else, including the unencrypted "ws://" and
// "http://", is unusable and gives none.
std::optional<std::string> redirect_target(std::string_view current, std::string_view location);

}  // namespace halvic
