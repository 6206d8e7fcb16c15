#include "backend/realtime.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "backend/realtime_url.h"
#include "backend/job_queue.h"
#include "records/json_writer.h"

namespace halvic {

namespace {

class SteadyClock final : public RealtimeClock {
public:
    Duration now() override { return std::chrono::steady_clock::now().time_since_epoch(); }
    void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

bool has_control_byte(std::string_view value) {
    for (char c : value) {
        // Without the cast a byte from 128 up is negative where char is signed, so the bytes of a
        // UTF-8 letter would count as below 32 and the header would be lost.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 32 && u != '\t') || u == 127) return true;
    }
    return false;
}

void add_header(std::vector<WsHeader>& headers, std::string name, std::string value) {
    // A line break inside a value would begin another header line in the handshake, so the whole
    // header is left out rather than altered.
    if (has_control_byte(value)) return;
    headers.push_back({std::move(name), std::move(value)});
}

class Session {
public:
    // The context, outbox, token and clock are held by reference, so the caller keeps them alive
    // until run() returns. The one transport made here also serves the later reconnections.
    Session(JobContext& context, ChannelReceiver<std::string>& outbox, const std::string& token,
            std::uint64_t generation, RealtimeEnvironment& environment)
        : context_(context),
          outbox_(outbox),
          token_(token),
          generation_(generation),
          clock_(*environment.clock),
          transport_(environment.make_transport()),
          url_(realtime_url(context.service->base_url)) {}

    void run() {
        // A handshake or a send that waits gives up as soon as the session is retired.
        transport_->set_abandon_check([this] { return !current(); });
        // A session retired before its first pass reports nothing at all. Otherwise each pass ends
        // with RealtimeConnected{false}, whether the handshake failed or a working connection was
        // lost, so a receiver may see several in a row.
        while (current()) {
            if (connect()) {
                send_job_result(context_, JobResult::RealtimeConnected{true});
                run_connection();
                transport_->drop();
            }
            send_job_result(context_, JobResult::RealtimeConnected{false});
            if (!current()) return;
            wait_before_reconnecting();
        }
    }

private:
    bool current() const { return context_.session_generation->load() == generation_; }

    // The wait in steps of one cycle, so that a retired session ends without waiting it
    // out.
    void wait_before_reconnecting() {
        const RealtimeClock::Duration step = kRealtimeReadTimeout;
        RealtimeClock::Duration left = kRealtimeReconnectDelay;
        // With 2500 ms and steps of 16 ms this sleeps 156 times in full and once for the remaining
        // 4 ms; min() keeps the last slice from overshooting.
        while (left > RealtimeClock::Duration::zero() && current()) {
            const RealtimeClock::Duration slice = std::min(step, left);
            clock_.sleep_for(slice);
            left -= slice;
        }
    }

    // One attempt, following up to three redirects.
    bool connect() {
        std::string url = url_;
        // Counts the redirects already followed: with a maximum of 3, handshakes run at 0, 1, 2
        // and 3, and a redirect in answer to the fourth ends the attempt. The next attempt begins
        // at url_ again, so a redirect isn't remembered across reconnections.
        for (int redirects = 0;; ++redirects) {
            const auto headers = realtime_handshake_headers(url, context_.service->base_url, token_);
            const WsConnectResult result = transport_->connect(url, headers);
            if (result.kind == WsConnectResult::Kind::Connected) return true;
            if (result.kind == WsConnectResult::Kind::Failed) return false;
            if (redirects == kRealtimeMaxRedirects) return false;
            const auto next = redirect_target(url, result.location);
            if (!next) return false;
            url = *next;
        }
    }

    void run_connection() {
        auto last_keep_alive = clock_.now();
        // Each cycle sends first and then reads at most one message, so the read timeout bounds
        // how long a newly queued text waits on a silent connection.
        while (current()) {
            // Everything waiting goes out. A send that fails or cannot finish within its
            // bound has dropped the connection; the rest waits for the next one.
            while (auto text = outbox_.try_receive()) {
                if (!transport_->send_text(*text)) return;
            }

            const auto now = clock_.now();
            // The cast drops fractions: 19.9 s counts as 19 and sends nothing, 20.0 s counts as 20
            // and does. Other traffic doesn't restart the interval.
            if (std::chrono::duration_cast<std::chrono::seconds>(now - last_keep_alive).count() > 19) {
                last_keep_alive = now;
                if (!transport_->send_text(kRealtimeKeepAlive)) return;
            }

            WsReadResult received = transport_->read_one(kRealtimeReadTimeout);
            switch (received.kind) {
                case WsReadResult::Kind::Text: {
                    auto value = json::parse_value(received.data);
                    if (value.ok()) send_job_result(context_, JobResult::RealtimeEvent{std::move(value).value()});
                    break;
                }
                case WsReadResult::Kind::Ping:
                    if (!transport_->send_pong(received.data)) return;
                    break;
                case WsReadResult::Kind::Pong:
                case WsReadResult::Kind::Binary:
                case WsReadResult::Kind::Timeout:
                    break;
                case WsReadResult::Kind::Close:
                case WsReadResult::Kind::Error:
                    return;
            }
        }
    }

    JobContext& context_;
    ChannelReceiver<std::string>& outbox_;
    const std::string& token_;
    const std::uint64_t generation_;
    RealtimeClock& clock_;
    std::unique_ptr<WsTransport> transport_;
    const std::string url_;
};

}  // namespace

std::shared_ptr<RealtimeClock> steady_realtime_clock() { return std::make_shared<SteadyClock>(); }

namespace {

bool is_voice_audio_text(const std::string& text) {
    const auto value = json::parse_value(text);
    // Text that isn't an object with a string type counts as an ordinary message, which is dropped
    // later than voice audio.
    if (!value.ok() || !value->is_object()) return false;
    const auto type = value->find("type");
    return type != value->end() && type->is_string() && type->get_ref<const std::string&>() == "voice_audio";
}

}  // namespace

std::pair<ChannelSender<std::string>, ChannelReceiver<std::string>> make_realtime_outbox() {
    ChannelLimit<std::string> limit;
    limit.max_weight = kRealtimeOutboxLimit;
    limit.weight = [](const std::string& text) { return text.size(); };
    limit.drop_first = is_voice_audio_text;
    return make_bounded_channel<std::string>(std::move(limit));
}

std::vector<WsHeader> realtime_handshake_headers(std::string_view url, std::string_view service_base_url,
                                                 std::string_view session_token) {
    std::vector<WsHeader> headers;
    // The session token goes to the service's own origin only, also after redirects.
    if (same_ws_origin(url, realtime_url(service_base_url))) {
        // Host and port both have to match: with the service on port 443, a redirect to port 8443
        // of the same host gets no token.
        add_header(headers, "Authorization", "Bearer " + std::string(session_token));
    }
    add_header(headers, "Origin", std::string(service_base_url));
    add_header(headers, "X-Halvic-Client", "native");
    return headers;
}

void run_realtime_session(JobContext context, ChannelReceiver<std::string> outbox, std::string session_token,
                          std::uint64_t generation, RealtimeEnvironment environment) {
    // Both defaults have to be in place before the session is built, as its constructor
    // dereferences the clock and calls make_transport.
    if (!environment.clock) environment.clock = steady_realtime_clock();
    if (!environment.make_transport) environment.make_transport = [] { return make_tls_ws_transport(); };
    Session session(context, outbox, session_token, generation, environment);
    session.run();
}

void queue_realtime_message(const JobContext& context, json::Value value) {
    // The lock covers the check and the send together, so a sign-out can't reset the sender
    // between them.
    std::lock_guard lock(context.realtime_outbox->mutex);
    if (!context.realtime_outbox->sender) return;
    context.realtime_outbox->sender->send(records::write_compact(value));
}

std::uint64_t start_realtime_session(const JobContext& context, std::string session_token,
                                     RealtimeEnvironment environment) {
    // fetch_add gives the value before the addition: a counter at 4 becomes 5, and 5 is the new
    // session's number.
    const std::uint64_t generation = context.session_generation->fetch_add(1) + 1;
    auto [sender, receiver] = make_realtime_outbox();
    {
        std::lock_guard lock(context.realtime_outbox->mutex);
        context.realtime_outbox->sender = std::move(sender);
    }
    // The realtime thread lasts as long as the session, so it has a thread of its own
    // rather than a job worker. One that cannot be started is a connection that failed.
    if (!start_dedicated_thread(context, run_realtime_session, std::move(receiver), std::move(session_token),
                                generation, std::move(environment))) {
        send_job_result(context, JobResult::RealtimeConnected{false});
    }
    return generation;
}

void retire_realtime_session(const JobContext& context) {
    // The thread isn't joined here, so it may still be finishing its cycle when this returns.
    context.session_generation->fetch_add(1);
    std::lock_guard lock(context.realtime_outbox->mutex);
    context.realtime_outbox->sender.reset();
}

}  // namespace halvic
