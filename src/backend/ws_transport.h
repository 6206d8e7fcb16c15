// A WebSocket client connection over TLS, reduced to what the realtime thread needs:
// one handshake attempt (redirects are reported, not followed), text frames out, pong
// frames out, and one received frame or message at a time with a time bound.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace halvic {

struct WsHeader {
    std::string name;
    std::string value;
};

struct WsConnectResult {
    enum class Kind { Connected, Redirect, Failed };
    Kind kind = Kind::Failed;
    std::string location;  // Redirect: the Location header as received (may be empty)
};

struct WsReadResult {
    enum class Kind { Text, Ping, Pong, Close, Binary, Timeout, Error };
    Kind kind = Kind::Timeout;
    std::string data;  // Text: the message; Ping and Pong: the payload
};

class WsTransport {
public:
    virtual ~WsTransport() = default;

    // Drops any previous connection, then connects to a "wss://host[:port]/path" URL and
    // performs the handshake with these extra headers after the standard ones, in order.
    virtual WsConnectResult connect(std::string_view url, const std::vector<WsHeader>& headers) = 0;

    // False when the frame could not be written in full within the send bound, or the
    // abandon check said so while it waited; the connection is then dropped, since a
    // frame cut off in the middle leaves nothing usable.
    virtual bool send_text(std::string_view text) = 0;
    virtual bool send_pong(std::string_view payload) = 0;

    // Asked again and again (about every 16 ms) while a handshake or a send waits: once
    // it says true, the wait is given up as if its bound had run out.
    virtual void set_abandon_check(std::function<bool()> abandoned) = 0;

    // One received message or control frame, waiting at most `timeout` for it. After
    // Close or Error the connection is unusable until the next connect().
    virtual WsReadResult read_one(std::chrono::milliseconds timeout) = 0;

    // Drops the connection at once: no close frame is sent and none is waited for.
    virtual void drop() = 0;
};

struct WsTransportOptions {
    // Bounds resolving, connecting, the TLS handshake and the WebSocket handshake together.
    std::chrono::milliseconds connect_timeout{30000};
    // Bounds writing one frame: a peer that stops reading fills the socket buffers, and
    // the write would otherwise wait for it forever.
    std::chrono::milliseconds send_timeout{10000};
};

// The production transport: TLS verified against the compiled-in trusted roots, with
// the certificate checked against the URL's host name or IP address.
std::unique_ptr<WsTransport> make_tls_ws_transport(WsTransportOptions options = {});

}  // namespace halvic
