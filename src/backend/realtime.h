// The realtime connection: one thread per login holds the WebSocket to the service,
// forwards every JSON text it receives as a job result, sends what others queue in the
// outbox, keeps the connection alive and reconnects until its session is over.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/thread_channel.h"
#include "backend/job_context.h"
#include "backend/ws_transport.h"
#include "records/json_value.h"

namespace halvic {

// Time as the realtime thread sees it: the keep-alive interval and the wait before a
// reconnection are measured with now() and sleep_for(), so tests can run them faster.
class RealtimeClock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~RealtimeClock() = default;
    virtual Duration now() = 0;  // monotonic
    virtual void sleep_for(Duration duration) = 0;
};

std::shared_ptr<RealtimeClock> steady_realtime_clock();

// What the thread uses from outside; empty members take the real clock and the TLS
// transport.
struct RealtimeEnvironment {
    std::shared_ptr<RealtimeClock> clock;
    std::function<std::unique_ptr<WsTransport>()> make_transport;
};

inline constexpr std::chrono::milliseconds kRealtimeReadTimeout{16};
inline constexpr std::chrono::milliseconds kRealtimeReconnectDelay{2500};
inline constexpr int kRealtimeMaxRedirects = 3;
inline constexpr std::string_view kRealtimeKeepAlive = R"({"type":"ping"})";

// The most text the outbox holds while the connection cannot take it (down, or a peer
// that stopped reading): 4 MiB, some three minutes of voice audio. Beyond it the oldest
// "voice_audio" messages are dropped first (stale sound is worth least), then the
// oldest of the others.
inline constexpr std::size_t kRealtimeOutboxLimit = 4 * 1024 * 1024;

// A fresh outbox channel bounded by kRealtimeOutboxLimit, as a session start installs it.
std::pair<ChannelSender<std::string>, ChannelReceiver<std::string>> make_realtime_outbox();

// The handshake headers for one URL, in order: Authorization (only on the service's own
// origin), Origin, X-Halvic-Client. A header whose value holds a control byte (below 32
// other than tab, or 127) is left out.
std::vector<WsHeader> realtime_handshake_headers(std::string_view url, std::string_view service_base_url,
                                                 std::string_view session_token);

// The thread body. Returns once `generation` is no longer the context's session
// generation (noticed within one cycle, also while a send or a connection attempt
// waits); reports only RealtimeConnected and RealtimeEvent results. A send that fails,
// or does not finish within the transport's send bound, ends the connection like a
// read error: the text is lost, the rest stay queued for the next connection.
void run_realtime_session(JobContext context, ChannelReceiver<std::string> outbox, std::string session_token,
                          std::uint64_t generation, RealtimeEnvironment environment = {});

// Queues a message for the connection as compact JSON text. Dropped without notice when
// no session has an outbox installed or its thread has ended. Never waits except for
// the outbox lock.
void queue_realtime_message(const JobContext& context, json::Value value);

// For a new login: advances the generation (retiring any earlier thread), installs a
// fresh outbox channel and starts the realtime thread on it. Returns the new generation.
std::uint64_t start_realtime_session(const JobContext& context, std::string session_token,
                                     RealtimeEnvironment environment = {});

// For signing out: advances the generation and removes the outbox, so that the thread
// ends and every later message is dropped.
void retire_realtime_session(const JobContext& context);

}  // namespace halvic
