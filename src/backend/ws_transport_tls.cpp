// The WebSocket transport over TLS. Boost.Beast is heavy to compile, so it is used in
// this one file only, behind WsTransport.
#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "backend/realtime_url.h"
#include "backend/ws_transport.h"
#include "platform/trusted_roots_store.h"

namespace halvic {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One connection with an event loop of its own: dropping it destroys the loop together
// with whatever operations are still pending, so no stale handler ever runs.
struct Connection {
    explicit Connection(ssl::context& tls) : ws(ioc, tls) {}

    net::io_context ioc;  // declared before the stream, so it outlives it
    Stream ws;
    beast::flat_buffer buffer;
    std::deque<WsReadResult> events;  // received, not yet handed out
    bool read_pending = false;
    bool finished = false;        // a close frame or a read error: nothing more is read
    bool close_received = false;
    int answered_pings = 0;       // pings the library has already answered with a pong

    // Runs the loop until `done` is set, the loop runs out of work, the deadline passes or
    // `abandoned` says so (asked at least every 16 ms). True when `done` was set.
    bool run_until(const bool& done, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool()>& abandoned) {
        constexpr std::chrono::milliseconds kSlice{16};
        ioc.restart();
        while (!done) {
            if (abandoned && abandoned()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            ioc.run_one_until(std::min(deadline, now + kSlice));
            if (ioc.stopped() && !done) return false;
        }
        return true;
    }

    void close_socket() {
        error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
};

class TlsWsTransport final : public WsTransport {
public:
    explicit TlsWsTransport(WsTransportOptions options) : options_(options), tls_(ssl::context::tls_client) {
        SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
        tls_.set_verify_mode(ssl::verify_peer);
        // Only the compiled-in roots; the machine's certificate store is never loaded.
        roots_ok_ = add_trusted_roots(SSL_CTX_get_cert_store(tls_.native_handle()));
    }

    ~TlsWsTransport() override { drop(); }

    WsConnectResult connect(std::string_view url_text, const std::vector<WsHeader>& headers) override {
        drop();
        const auto url = parse_ws_url(url_text);
        if (!url || !roots_ok_) return {};
        conn_ = std::make_unique<Connection>(tls_);
        Connection& c = *conn_;

        auto& tls_stream = c.ws.next_layer();
        error_code ec;
        net::ip::make_address(url->host, ec);
        if (ec) {
            // SNI carries host names only, never address literals.
            if (SSL_set_tlsext_host_name(tls_stream.native_handle(), url->host.c_str()) != 1) return fail();
        }
        tls_stream.set_verify_mode(ssl::verify_peer);
        // Without this any certificate from a trusted root would do, whatever its name.
        tls_stream.set_verify_callback(ssl::host_name_verification(url->host));

        tcp::resolver resolver(c.ioc);
        const auto endpoints = resolver.resolve(url->host, std::to_string(url->port), ec);
        if (ec) return fail();

        c.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
            request.erase(http::field::user_agent);
            for (const WsHeader& header : headers) request.insert(header.name, header.value);
        }));

        // The asynchronous handshake is used because it fills in the response also when
        // the answer is not 101, which is where a redirect's Location is read.
        websocket::response_type response;
        const std::string host_header = url->host_header();
        const std::string target = url->target;
        bool done = false;
        error_code result;
        auto finish = [&](error_code e) {
            result = e;
            done = true;
        };
        beast::get_lowest_layer(c.ws).expires_after(options_.connect_timeout);
        beast::get_lowest_layer(c.ws).async_connect(endpoints, [&](error_code e, const tcp::endpoint&) {
            if (e) return finish(e);
            c.ws.next_layer().async_handshake(ssl::stream_base::client, [&](error_code e2) {
                if (e2) return finish(e2);
                c.ws.async_handshake(response, host_header, target, [&](error_code e3) { finish(e3); });
            });
        });
        // The stream's own expiry bounds the attempt; the deadline here only backs it up.
        c.run_until(done, std::chrono::steady_clock::now() + options_.connect_timeout + std::chrono::seconds(1),
                    abandoned_);
        if (!done) return fail();  // the pending handlers go with the connection's loop
        beast::get_lowest_layer(c.ws).expires_never();

        if (result == websocket::error::upgrade_declined) {
            const unsigned status = response.result_int();
            if (status >= 300 && status <= 399) {
                WsConnectResult redirect{WsConnectResult::Kind::Redirect, std::string(response[http::field::location])};
                drop();
                return redirect;
            }
            return fail();
        }
        if (result) return fail();

        c.ws.text(true);
        c.ws.control_callback([&c](websocket::frame_type kind, beast::string_view payload) {
            switch (kind) {
                case websocket::frame_type::ping:
                    ++c.answered_pings;
                    c.events.push_back({WsReadResult::Kind::Ping, std::string(payload)});
                    break;
                case websocket::frame_type::pong:
                    c.events.push_back({WsReadResult::Kind::Pong, std::string(payload)});
                    break;
                case websocket::frame_type::close:
                    c.close_received = true;
                    c.events.push_back({WsReadResult::Kind::Close, {}});
                    // The library would answer with a close frame of its own; the
                    // connection is dropped instead, with nothing more sent.
                    c.close_socket();
                    break;
            }
        });
        return {WsConnectResult::Kind::Connected, {}};
    }

    bool send_text(std::string_view text) override {
        if (!conn_ || conn_->finished || conn_->close_received) return false;
        Connection& c = *conn_;
        bool done = false;
        error_code result;
        c.ws.async_write(net::buffer(text.data(), text.size()), [&](error_code e, std::size_t) {
            result = e;
            done = true;
        });
        return finish_send(done, result);
    }

    bool send_pong(std::string_view payload) override {
        if (!conn_ || conn_->finished || conn_->close_received) return false;
        Connection& c = *conn_;
        // The library answers each ping while reading, with the same payload; that
        // answer is this pong.
        if (c.answered_pings > 0) {
            --c.answered_pings;
            return true;
        }
        if (payload.size() > websocket::ping_data{}.max_size()) return false;
        bool done = false;
        error_code result;
        c.ws.async_pong(websocket::ping_data(payload.data(), payload.size()), [&](error_code e) {
            result = e;
            done = true;
        });
        return finish_send(done, result);
    }

    void set_abandon_check(std::function<bool()> abandoned) override { abandoned_ = std::move(abandoned); }

    WsReadResult read_one(std::chrono::milliseconds timeout) override {
        if (!conn_) return {WsReadResult::Kind::Error, {}};
        Connection& c = *conn_;
        if (c.events.empty() && !c.finished) {
            // One read stays pending across calls, so a message that arrives in parts
            // over several cycles is still read whole.
            if (!c.read_pending) start_read(c);
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            c.ioc.restart();
            while (c.events.empty() && !c.finished) {
                if (c.ioc.run_one_until(deadline) == 0) break;
            }
        }
        if (!c.events.empty()) {
            WsReadResult next = std::move(c.events.front());
            c.events.pop_front();
            return next;
        }
        if (c.finished) return {WsReadResult::Kind::Error, {}};
        return {WsReadResult::Kind::Timeout, {}};
    }

    void drop() override {
        if (!conn_) return;
        conn_->close_socket();
        conn_.reset();
    }

private:
    // Waits for the write just started, within the send bound. A write that did not
    // finish is given up with the whole connection: dropping it destroys the loop with
    // the pending write, whose handler (referring to the caller's locals) never runs.
    bool finish_send(const bool& done, const error_code& result) {
        const bool finished =
            conn_->run_until(done, std::chrono::steady_clock::now() + options_.send_timeout, abandoned_);
        if (!finished || result) {
            drop();
            return false;
        }
        return true;
    }

    WsConnectResult fail() {
        drop();
        return {WsConnectResult::Kind::Failed, {}};
    }

    static void start_read(Connection& c) {
        c.read_pending = true;
        c.ws.async_read(c.buffer, [&c](error_code e, std::size_t) {
            c.read_pending = false;
            if (c.close_received) {
                c.finished = true;  // the Close event is already queued
                return;
            }
            if (e) {
                c.finished = true;
                c.events.push_back({e == websocket::error::closed ? WsReadResult::Kind::Close : WsReadResult::Kind::Error, {}});
                return;
            }
            if (c.ws.got_text()) {
                c.events.push_back({WsReadResult::Kind::Text, beast::buffers_to_string(c.buffer.data())});
            } else {
                c.events.push_back({WsReadResult::Kind::Binary, {}});
            }
            c.buffer.consume(c.buffer.size());
        });
    }

    WsTransportOptions options_;
    ssl::context tls_;
    bool roots_ok_ = false;
    std::function<bool()> abandoned_;
    std::unique_ptr<Connection> conn_;
};

}  // namespace

std::unique_ptr<WsTransport> make_tls_ws_transport(WsTransportOptions options) {
    return std::make_unique<TlsWsTransport>(options);
}

}  // namespace halvic
