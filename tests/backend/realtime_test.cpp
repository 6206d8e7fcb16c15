// The realtime thread against the local test service over real WSS: handshake headers,
// keep-alive, pongs, reconnection, the outbox, the end of a session, redirects, received
// texts and certificate names. Time runs 50 times faster on the thread's clock, so its
// 20 s keep-alive interval is 400 ms and its 2.5 s reconnection wait 50 ms of real time
// (the 16 ms read time-out stays real).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/job_context.h"
#include "backend/realtime.h"
#include "support/local_service.h"

namespace halvic {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::LocalService;

// Runs real sessions against a local service and checks them from both ends: results the thread
// sends back are collected in a log, and the service's own records show what reached it. A test
// starts a session, steers the service through control requests, waits for a number of connection
// flags and then compares. A flag is true for an established connection and false for a failed
// attempt or a lost connection. The service is shared by the whole suite, so its records are reset
// before they are counted. A session must be retired and its thread ended before the context is
// replaced. This factor links the thread's clock to real time.
constexpr int kSpeedUp = 50;
constexpr const char* kToken = "demo-session-token";

// Virtual time runs kSpeedUp times as fast as real time.
class FastClock final : public RealtimeClock {
public:
    // Counted from the clock's own creation, so 400 ms after that it reads 20 s.
    Duration now() override { return (std::chrono::steady_clock::now() - start_) * kSpeedUp; }
    // A wait of 2.5 s on the thread's clock blocks for 50 ms.
    void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration / kSpeedUp); }

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Lives as long as the thread's environment: expired once the thread has returned.
struct ThreadAlive {};

json parse(const std::string& text) { return json::parse(text); }

class RealtimeTest : public ::testing::Test {
protected:
    // One service serves all tests of the suite; the reset in SetUp separates them.
    static void SetUpTestSuite() { service_ = std::make_unique<LocalService>(); }
    static void TearDownTestSuite() { service_.reset(); }

    void SetUp() override {
        // Tests index connections and requests from zero, so leftovers of an earlier test would
        // shift them.
        service_->reset();
        use_base_url(service_->base_url());
    }

    void TearDown() override {
        if (!context_.session_generation) return;  // SetUp failed
        // Also runs when the test has already retired its session or never started one. In both
        // cases the weak pointer is expired and the wait below returns at once.
        retire_realtime_session(context_);
        EXPECT_TRUE(wait_for_thread_end(3s)) << "the realtime thread did not end";
    }

    // Call this only while no thread is running: it replaces the context, and a later retire
    // reaches just the new one. Clearing the log makes flag counts start from zero again.
    void use_base_url(const std::string& base_url) {
        auto [context, results] = make_job_context(ServiceConfig{base_url});
        context_ = std::move(context);
        results_ = std::move(results);
        log_.clear();
    }

    std::uint64_t start(std::string token = kToken, WsTransportOptions options = {}) {
        auto alive = std::make_shared<ThreadAlive>();
        // The fixture keeps a weak pointer, as a shared one would stop the marker from ever
        // expiring.
        alive_ = alive;
        RealtimeEnvironment environment;
        environment.clock = std::make_shared<FastClock>();
        // The marker is captured but not used in the body: the capture is what ties its life to
        // the environment. Without it the marker would expire when start returns, and waiting for
        // the thread's end would succeed at once.
        environment.make_transport = [alive, options] { return make_tls_ws_transport(options); };
        return start_realtime_session(context_, std::move(token), std::move(environment));
    }

    // Queues 1 MiB texts, one every 10 ms, for as long as `go_on` says: far more than
    // the socket buffers hold once the service has stopped reading.
    void flood(const std::function<bool()>& go_on, std::chrono::milliseconds at_most) {
        const std::string filler(1 << 20, 'f');
        const auto until = std::chrono::steady_clock::now() + at_most;
        // The outbox discards old texts beyond its limit, so a long flood does not pile up in
        // memory.
        for (int n = 0; go_on() && std::chrono::steady_clock::now() < until; ++n) {
            queue_realtime_message(context_, json{{"type", "typing_start"}, {"channel_id", filler}, {"n", n}});
            std::this_thread::sleep_for(10ms);
        }
    }

    bool wait_for_thread_end(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // Expiry is tested before the deadline, so a thread that has already ended counts as ended
        // even with a timeout of zero.
        while (!alive_.expired()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    void pump() {
        // Draining removes the results from the channel. The log keeps them, so flags and events
        // can be read repeatedly and in either order.
        for (JobResult& result : results_.drain()) log_.push_back(std::move(result));
    }

    // The condition is checked after fetching new results and before looking at the deadline, so
    // it is evaluated at least once and sees the latest state.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }

    // The RealtimeConnected flags received so far, in order.
    std::vector<bool> flags() {
        pump();
        std::vector<bool> out;
        for (const JobResult& result : log_) {
            if (result.is<JobResult::RealtimeConnected>()) out.push_back(result.as<JobResult::RealtimeConnected>().connected);
        }
        return out;
    }

    // The JSON documents forwarded by the thread so far, in order, including the hello the service
    // sends on each connection.
    std::vector<json> events() {
        pump();
        std::vector<json> out;
        for (const JobResult& result : log_) {
            if (result.is<JobResult::RealtimeEvent>()) out.push_back(result.as<JobResult::RealtimeEvent>().event);
        }
        return out;
    }

    // Waits for at least this many flags. Tests that need an exact sequence compare the whole list
    // afterwards.
    bool wait_for_flags(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        return wait_until([&] { return flags().size() >= count; }, timeout);
    }

    // The array is copied out of the temporary document before that is destroyed.
    static json connections() { return parse(service_->control("GET", "ws"))["connections"]; }

    // The recorded handshake requests (path /ws), in order.
    static std::vector<json> handshakes() {
        std::vector<json> out;
        // Kept in a variable because the loop below walks through a part of it; a temporary
        // document could be gone before the first pass.
        const json all = parse(service_->control("GET", "requests"));
        for (const json& request : all["requests"]) {
            if (request["path"] == "/ws") out.push_back(request);
        }
        return out;
    }

    // The flags tell only what the client knows. Waiting on the service's counters comes before
    // reading its records, which may lag behind.
    static void wait_service(const json& counts) { service_->control("POST", "wait", counts.dump()); }

    // Headers are recorded as an array of name and value pairs, which keeps their order; a JSON
    // object would lose it.
    static std::vector<std::string> header_names(const json& headers) {
        std::vector<std::string> out;
        for (const json& pair : headers) out.push_back(pair[0]);
        return out;
    }

    // Returns the value of the first header with exactly this spelling, or null. The pointer leads
    // into the given JSON, which must outlive it.
    static const json* find_header(const json& headers, const std::string& name) {
        for (const json& pair : headers) {
            if (pair[0] == name) return &pair[1];
        }
        return nullptr;
    }

    // Client texts the service received on one connection.
    static std::vector<std::string> received_texts(const json& connection) {
        std::vector<std::string> out;
        // Ping, pong and binary frames are skipped. The thread's own keep-alive is a text and does
        // appear in the result.
        for (const json& frame : connection["received"]) {
            if (frame["kind"] == "text") out.push_back(frame["text"]);
        }
        return out;
    }

    static std::string port_text() { return std::to_string(service_->port()); }

    static std::unique_ptr<LocalService> service_;
    JobContext context_;
    ChannelReceiver<JobResult> results_;
    std::vector<JobResult> log_;
    std::weak_ptr<ThreadAlive> alive_;
};

// A static member that is not inline needs this one definition outside the class.
std::unique_ptr<LocalService> RealtimeTest::service_;

TEST_F(RealtimeTest, HandshakeCarriesTheThreeHeadersInOrderAfterTheStandardOnesAndNoUserAgent) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    ASSERT_EQ(flags(), std::vector<bool>{true});

    const json conns = connections();
    ASSERT_EQ(conns.size(), 1u);
    const json& headers = conns[0]["headers"];
    EXPECT_EQ(conns[0]["path"], "/ws");
    const auto names = header_names(headers);
    // Taking the last three names checks two things at once: their order and that no standard
    // handshake header follows them.
    const std::vector<std::string> own(names.end() - 3, names.end());
    EXPECT_EQ(own, (std::vector<std::string>{"Authorization", "Origin", "X-Halvic-Client"}));
    EXPECT_EQ(*find_header(headers, "Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(*find_header(headers, "Origin"), service_->base_url());
    EXPECT_EQ(*find_header(headers, "X-Halvic-Client"), "native");
    EXPECT_EQ(*find_header(headers, "Host"), "127.0.0.1:" + port_text());
    ASSERT_NE(find_header(headers, "Sec-WebSocket-Key"), nullptr);
    for (const auto& name : names) {
        EXPECT_NE(name, "User-Agent");
    }
}

TEST_F(RealtimeTest, TokenWithAControlByteIsLeftOutAndTheConnectionStillAttempted) {
    struct Case {
        std::string token;
        bool sent;
    };
    // The tab is the one control byte a token may contain. The token with a zero byte is built
    // with its length of 6, since a plain literal would end at that byte.
    const std::vector<Case> cases{
        {"demo\nsession", false}, {"demo\rsession", false}, {std::string("demo\0x", 6), false},
        {"demo\x1f", false},      {"demo\x7f", false},      {"demo\tsession", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.token));
        service_->reset();
        use_base_url(service_->base_url());
        start(c.token);
        // The service answers 401 without a valid token: a failed attempt.
        ASSERT_TRUE(wait_for_flags(1));
        // This holds for the token with a tab too: its header is sent, but the service does not
        // know the token.
        EXPECT_FALSE(flags()[0]);
        const auto attempts = handshakes();
        // Retries follow every 50 ms, so more than one attempt may be recorded by now. The first
        // is enough.
        ASSERT_GE(attempts.size(), 1u);
        const json& headers = attempts[0]["headers"];
        EXPECT_EQ(find_header(headers, "Authorization") != nullptr, c.sent);
        EXPECT_NE(find_header(headers, "Origin"), nullptr);
        EXPECT_NE(find_header(headers, "X-Halvic-Client"), nullptr);
        retire_realtime_session(context_);
        // The next pass replaces the context, so this thread must be gone first.
        ASSERT_TRUE(wait_for_thread_end(3s));
    }
}

TEST_F(RealtimeTest, KeepAliveEveryTwentySecondsWhileTrafficFlowsBothWays) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    ASSERT_TRUE(flags()[0]);

    // About 100 s of virtual time with messages going out and events coming in.
    const auto until = std::chrono::steady_clock::now() + 2000ms;
    int sent = 0;
    while (std::chrono::steady_clock::now() < until) {
        // If messages in either direction postponed the keep-alive, this steady traffic, with
        // pauses of just 10 ms, would suppress it altogether.
        queue_realtime_message(context_, json{{"type", "typing_start"}, {"channel_id", "c-none"}, {"n", sent++}});
        service_->control("POST", "ws/push", R"({"event":{"type":"noise"}})");
        std::this_thread::sleep_for(10ms);
    }
    wait_service({{"ws_received", sent}, {"kind", "text"}});

    const json conns = connections();
    const json& conn = conns[0];
    const double opened = conn["opened_at"];
    std::vector<double> pings;
    for (const json& frame : conn["received"]) {
        if (frame["kind"] == "ping") ADD_FAILURE() << "a WebSocket ping frame was sent";
        // The keep-alive is an ordinary text message with this exact content, not a ping frame of
        // the WebSocket protocol.
        if (frame["kind"] == "text" && frame["text"] == R"({"type":"ping"})") pings.push_back(frame["t"]);
    }
    // 20 virtual seconds are 400 ms, 19 would be 380. The service stamps frames when its
    // busy event loop gets to them, so single gaps jitter; their mean does not.
    ASSERT_GE(pings.size(), 4u);
    EXPECT_GE((pings[0] - opened) * 1000, 395);
    EXPECT_LE((pings[0] - opened) * 1000, 520);
    for (std::size_t i = 1; i < pings.size(); ++i) {
        EXPECT_GE((pings[i] - pings[i - 1]) * 1000, 340) << i;
        EXPECT_LE((pings[i] - pings[i - 1]) * 1000, 520) << i;
    }
    // The single gaps add up to last minus first, so the jitter of the pings in between cancels
    // out. Five pings from 400 to 2000 ms give 1600 / 4 = 400.
    const double mean_ms = (pings.back() - pings.front()) * 1000 / static_cast<double>(pings.size() - 1);
    EXPECT_GE(mean_ms, 395);
    EXPECT_LE(mean_ms, 460);
    // Confirms that events really did arrive during the measurement.
    EXPECT_GE(events().size(), 10u);
}

TEST_F(RealtimeTest, EveryPingIsAnsweredByOnePongWithTheSamePayload) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    // Binary payloads too; 125 bytes is the largest a control frame may carry.
    const std::vector<std::string> payloads{"", "eins", "AAEC/w==", std::string(125, 'p')};
    service_->control("POST", "ws/ping", json{{"payload", payloads[0]}}.dump());
    service_->control("POST", "ws/ping", json{{"payload", payloads[1]}}.dump());
    service_->control("POST", "ws/ping", json{{"payload_b64", payloads[2]}}.dump());
    service_->control("POST", "ws/ping", json{{"payload", payloads[3]}}.dump());
    wait_service({{"ws_received", 4}, {"kind", "pong"}});
    std::this_thread::sleep_for(100ms);  // no extra pong follows

    std::vector<std::string> pongs;
    const json conns = connections();
    for (const json& frame : conns[0]["received"]) {
        if (frame["kind"] == "pong") pongs.push_back(frame["payload_b64"]);
    }
    std::vector<std::string> pings;
    for (const json& frame : conns[0]["sent"]) {
        if (frame["kind"] == "ping") pings.push_back(frame["payload_b64"]);
    }
    ASSERT_EQ(pings.size(), 4u);
    EXPECT_EQ(pings[2], payloads[2]);
    // Both lists hold base64 text, so this one comparison covers number, order and content.
    EXPECT_EQ(pongs, pings);
    EXPECT_EQ(flags(), std::vector<bool>{true});  // pings never end the connection
}

TEST_F(RealtimeTest, WhileHandshakesAreRefusedEveryAttemptReportsFalseAboutEveryWait) {
    // One hour, far longer than the test runs; the reset before the next test clears it.
    service_->control("POST", "ws/down", R"({"ms":3600000})");
    start();
    ASSERT_TRUE(wait_for_flags(6));
    const auto reported = flags();
    EXPECT_TRUE(std::none_of(reported.begin(), reported.end(), [](bool f) { return f; }));

    const auto attempts = handshakes();
    ASSERT_GE(attempts.size(), 6u);
    // Six attempts give five gaps, each measured from the attempt before it.
    for (std::size_t i = 1; i < 6; ++i) {
        const double gap_ms = (attempts[i]["time"].get<double>() - attempts[i - 1]["time"].get<double>()) * 1000;
        // 2.5 virtual seconds are 50 ms, plus the attempt's own duration.
        EXPECT_GE(gap_ms, 49) << i;
        EXPECT_LE(gap_ms, 400) << i;
    }
    // One false per attempt (the latest attempt may not have reported yet).
    const auto now_attempts = handshakes().size();
    EXPECT_LE(flags().size(), now_attempts);
    EXPECT_GE(flags().size() + 1, now_attempts);
}

TEST_F(RealtimeTest, TextsQueuedWhileDisconnectedGoOutFirstAfterTheReconnection) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    // Refusing has to start before the connection is cut. The other way round, the thread could be
    // back after 50 ms, before the refusal takes effect.
    service_->control("POST", "ws/down", R"({"ms":3600000})");
    service_->control("POST", "ws/abort");
    ASSERT_TRUE(wait_for_flags(2));
    EXPECT_EQ(flags(), (std::vector<bool>{true, false}));

    // The last value has unsorted keys and a letter outside ASCII, which must go out as UTF-8
    // bytes and not as an escape.
    const std::vector<json> queued{{{"type", "voice_leave"}},
                                   {{"type", "typing_start"}, {"channel_id", "c-allgemein"}},
                                   {{"z", 1}, {"type", "voice_cue"}, {"a", "ü"}}};
    for (const json& value : queued) queue_realtime_message(context_, value);
    ASSERT_TRUE(wait_for_flags(4));  // two refused attempts in between
    service_->control("POST", "ws/down", R"({"ms":0})");
    // Further refused attempts may have added more false flags, so only the last flag is tested
    // for the new connection.
    ASSERT_TRUE(wait_until([&] {
        const auto f = flags();
        return f.size() >= 5 && f.back();
    }));
    wait_service({{"ws_opened", 2}});
    std::this_thread::sleep_for(50ms);

    const json second = connections()[1];
    const auto texts = received_texts(second);
    // Only the first three texts matter here: they must come before anything else on the new
    // connection.
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], R"({"type":"voice_leave"})");
    EXPECT_EQ(texts[1], R"({"channel_id":"c-allgemein","type":"typing_start"})");
    EXPECT_EQ(texts[2], "{\"a\":\"\xC3\xBC\",\"type\":\"voice_cue\",\"z\":1}");
}

TEST_F(RealtimeTest, CloseFrameOrDroppedConnectionEndsItAndReconnectsAfterTheWait) {
    for (const std::string action : {"ws/close", "ws/abort"}) {
        SCOPED_TRACE(action);
        service_->reset();
        use_base_url(service_->base_url());
        start();
        ASSERT_TRUE(wait_for_flags(1));
        service_->control("POST", action);
        // The three flags are the connection, its loss and the next connection.
        ASSERT_TRUE(wait_for_flags(3));
        EXPECT_EQ(flags(), (std::vector<bool>{true, false, true}));
        wait_service({{"ws_opened", 2}});
        const json conns = connections();
        ASSERT_GE(conns.size(), 2u);
        const double closed = conns[0]["closed_at"].is_null() ? 0.0 : conns[0]["closed_at"].get<double>();
        const double reopened = conns[1]["opened_at"];
        // The wait is 50 ms. The margin allows for the service noting the close slightly later
        // than the client does.
        EXPECT_GE((reopened - closed) * 1000, 45);
        retire_realtime_session(context_);
        ASSERT_TRUE(wait_for_thread_end(3s));
    }
}

TEST_F(RealtimeTest, SigningOutEndsTheThreadWithOneFalseAndNoFurtherAttempt) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    // Queued just before signing out: still sent if the thread gets to it first, but
    // nothing queued afterwards is.
    retire_realtime_session(context_);
    // Without a sender this text is dropped, so it must not appear among the received ones,
    // however the thread's last moments are timed.
    queue_realtime_message(context_, json{{"type", "after_sign_out"}});
    ASSERT_TRUE(wait_for_thread_end(2s));
    std::this_thread::sleep_for(300ms);  // six reconnection waits
    // The loss is reported once, and a further attempt would have added another flag.
    EXPECT_EQ(flags(), (std::vector<bool>{true, false}));
    const json conns = connections();
    ASSERT_EQ(conns.size(), 1u);
    for (const auto& text : received_texts(conns[0])) EXPECT_EQ(text.find("after_sign_out"), std::string::npos);
}

TEST_F(RealtimeTest, ANewSessionRetiresTheRunningOneAndTakesOverTheOutbox) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    // Copied because the second start points the member at the new thread's marker.
    auto first_alive = alive_;
    // Started without retiring the first session, as taking over from a running one is the subject
    // of the test.
    start();
    ASSERT_TRUE(wait_until([&] { return first_alive.expired(); }, 3s));
    ASSERT_TRUE(wait_for_flags(3));
    queue_realtime_message(context_, json{{"type", "for_the_new_one"}});
    wait_service({{"ws_received", 1}, {"kind", "text"}});

    // The old thread reported its end once; the new one connected.
    auto f = flags();
    // Two threads report into the same channel, so the old one's false may arrive before or after
    // the new one's true. Sorting puts false first and removes that dependence.
    std::sort(f.begin(), f.end());
    EXPECT_EQ(f, (std::vector<bool>{false, true, true}));
    const json conns = connections();
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_FALSE(conns[0]["open"].get<bool>());
    // The text queued after the second start must go to the new connection alone.
    EXPECT_TRUE(received_texts(conns[0]).empty());
    EXPECT_EQ(received_texts(conns[1]), std::vector<std::string>{R"({"type":"for_the_new_one"})"});
}

TEST_F(RealtimeTest, ThreeRedirectsAreFollowedAndAFourthFailsTheAttempt) {
    const std::string self = "127.0.0.1:" + port_text();
    // Absolute https, a path on the current origin and absolute wss all lead on.
    service_->script(json{{"method", "GET"},
                          {"path", "/ws"},
                          {"status", 307},
                          {"redirect", {"https://" + self + "/ws?hop=1", "/ws?hop=2", "wss://" + self + "/ws?final=3"}}}
                         .dump());
    start();
    ASSERT_TRUE(wait_for_flags(1));
    EXPECT_EQ(flags(), std::vector<bool>{true});
    const json conns = connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0]["query"], "final=3");
    EXPECT_EQ(handshakes().size(), 4u);

    retire_realtime_session(context_);
    ASSERT_TRUE(wait_for_thread_end(3s));
    service_->reset();
    use_base_url(service_->base_url());
    // The first request and three followed redirects make four requests. The fourth redirect is
    // not followed, so never=4 is not requested, and the fifth request is a new attempt at the
    // plain address.
    service_->script(json{{"method", "GET"},
                          {"path", "/ws"},
                          {"redirect",
                           {"/ws?hop=1", "/ws?hop=2", "/ws?hop=3", "/ws?never=4"}}}
                         .dump());
    start();
    ASSERT_TRUE(wait_for_flags(2));
    // The script is used up, so the next attempt connects directly.
    EXPECT_EQ(flags(), (std::vector<bool>{false, true}));
    const auto attempts = handshakes();
    ASSERT_EQ(attempts.size(), 5u);
    EXPECT_EQ(attempts[3]["query"], "hop=3");
    EXPECT_EQ(attempts[4]["query"], "");
}

TEST_F(RealtimeTest, AuthorizationIsLeftOutOnAnotherOriginAndSentAgainBackHome) {
    const std::string home = "https://127.0.0.1:" + port_text() + "/ws?back=1";
    // The first redirect leads to the service's second address, the next one back to the
    // configured origin.
    service_->script(json{{"method", "GET"},
                          {"path", "/ws"},
                          {"redirect", {service_->second_origin() + "/ws?elsewhere=1", home}}}
                         .dump());
    start();
    ASSERT_TRUE(wait_for_flags(1));
    EXPECT_EQ(flags(), std::vector<bool>{true});
    const auto attempts = handshakes();
    ASSERT_EQ(attempts.size(), 3u);
    // This is the address the request arrived at, as recorded by the service, not the Origin
    // header the client sent.
    EXPECT_EQ(attempts[1]["origin"], service_->second_origin());
    EXPECT_EQ(find_header(attempts[1]["headers"], "Authorization"), nullptr);
    EXPECT_EQ(*find_header(attempts[1]["headers"], "Origin"), service_->base_url());
    // Host names the server actually connected to, while Origin stays with the configured service.
    EXPECT_EQ(*find_header(attempts[1]["headers"], "Host"),
              "127.0.0.2:" + std::to_string(service_->second_port()));
    // The token is decided on for each hop by its target, so a detour does not remove it for good.
    EXPECT_NE(find_header(attempts[2]["headers"], "Authorization"), nullptr);
    EXPECT_EQ(attempts[2]["query"], "back=1");
}

TEST_F(RealtimeTest, UnusableRedirectsAndOtherAnswersFailTheAttempt) {
    const std::string self = "127.0.0.1:" + port_text();
    // The redirect targets carry followed=1, a mark that would show up in the recorded query if
    // one of them were requested.
    const std::vector<json> answers{
        {{"status", 302}, {"headers", json::array({json::array({"Location", "ws://" + self + "/ws?followed=1"})})}},
        {{"status", 301}, {"headers", json::array({json::array({"Location", "http://" + self + "/ws?followed=1"})})}},
        {{"status", 302}, {"headers", json::array({json::array({"Location", "//" + self + "/ws?followed=1"})})}},
        {{"status", 302}},  // no Location at all
        {{"status", 200}, {"body", "{}"}},
        {{"status", 500}, {"body", R"({"error":"kaputt"})"}},
    };
    // Taken by value because method and path are added to it.
    for (json answer : answers) {
        SCOPED_TRACE(answer.dump());
        service_->reset();
        use_base_url(service_->base_url());
        answer["method"] = "GET";
        answer["path"] = "/ws";
        service_->script(answer.dump());
        start();
        ASSERT_TRUE(wait_for_flags(2));
        // The scripted answer is used up by the first attempt, so the second one connects.
        EXPECT_EQ(flags(), (std::vector<bool>{false, true}));
        for (const json& request : handshakes()) EXPECT_EQ(request["query"], "");
        retire_realtime_session(context_);
        ASSERT_TRUE(wait_for_thread_end(3s));
    }
}

TEST_F(RealtimeTest, OnlyCompleteJsonDocumentsAreForwardedInArrivalOrder) {
    start();
    // The hello comes first on the connection. Waiting for it fixes its place at index 0, and the
    // expected documents follow from index 1.
    ASSERT_TRUE(wait_until([&] { return events().size() >= 1; }));
    EXPECT_EQ(events()[0]["type"], "hello");
    for (const std::string text : {"nicht json", "{\"type\":\"offen\"", "{} x", "[1,2]", " 42 ", "{\"type\":\"x\"}",
                                   "null", "", "\"ende\""}) {
        service_->control("POST", "ws/push", json{{"text", text}}.dump());
    }
    // A binary frame is not forwarded and does not end the connection.
    service_->control("POST", "ws/push", R"({"b64":"AAEC","binary":true})");
    service_->control("POST", "ws/push", R"({"event":{"type":"after_binary"}})");
    // Seven are the hello, five of the nine texts and the event sent last. As that event follows
    // all the others, its arrival shows that they have been dealt with.
    ASSERT_TRUE(wait_until([&] { return events().size() >= 7; }));
    std::this_thread::sleep_for(50ms);
    const auto got = events();
    // The bare number, null and the string count as complete documents, so the thread does not
    // insist on objects. Left out are the plain words, the unclosed object, the object with
    // trailing text and the empty text.
    const std::vector<json> expected{json::array({1, 2}), 42, parse(R"({"type":"x"})"), nullptr, "ende",
                                     parse(R"({"type":"after_binary"})")};
    ASSERT_EQ(got.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i + 1], expected[i]) << i;
    // Text that is not valid JSON is skipped and leaves the connection up.
    EXPECT_EQ(flags(), std::vector<bool>{true});
}

TEST_F(RealtimeTest, TextFrameThatIsNotUtf8EndsTheConnection) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    service_->control("POST", "ws/push", R"({"b64":"eyJhIjoi/yJ9"})");  // {"a":"\xff"}
    // Unlike malformed JSON, invalid UTF-8 costs the connection; the thread then reconnects as
    // after any other loss.
    ASSERT_TRUE(wait_for_flags(3));
    EXPECT_EQ(flags(), (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(wait_until([&] { return events().size() >= 2; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events().size(), 2u);  // the hello of each connection only
}

TEST_F(RealtimeTest, ASendToAPeerThatStopsReadingEndsWithinItsBoundAndDropsTheConnection) {
    WsTransportOptions options;
    // This bound is real time, since the transport is used here without the thread and its fast
    // clock.
    options.send_timeout = 1s;
    auto transport = make_tls_ws_transport(options);
    const std::string url = service_->realtime_url();
    ASSERT_EQ(transport->connect(url, realtime_handshake_headers(url, service_->base_url(), kToken)).kind,
              WsConnectResult::Kind::Connected);
    // The service must have registered the connection before it can be told to stop reading from
    // it.
    wait_service({{"ws_open", 1}});
    service_->control("POST", "ws/stall");

    // 32 MiB in one frame: more than the socket buffers on both sides can take.
    const std::string big(32 << 20, 'a');
    const auto start_time = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport->send_text(big));
    const auto took = std::chrono::steady_clock::now() - start_time;
    // The lower bound shows that the send really waited for the peer and did not fail straight
    // away.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
    // The connection is gone: nothing more goes out, a read reports the end.
    EXPECT_FALSE(transport->send_text("{}"));
    EXPECT_EQ(transport->read_one(16ms).kind, WsReadResult::Kind::Error);

    // The abandon check ends the wait long before the bound.
    ASSERT_EQ(transport->connect(url, realtime_handshake_headers(url, service_->base_url(), kToken)).kind,
              WsConnectResult::Kind::Connected);
    wait_service({{"ws_open", 1}, {"ws_opened", 2}});
    // The first connection is still listed at index 0, so the second is addressed by its id.
    service_->control("POST", "ws/stall", json{{"conn", connections()[1]["id"]}}.dump());
    const auto abandon_at = std::chrono::steady_clock::now() + 300ms;
    transport->set_abandon_check([abandon_at] { return std::chrono::steady_clock::now() >= abandon_at; });
    EXPECT_FALSE(transport->send_text(big));
    // At the latest 500 ms after the check was set, which is well before the 1 s bound and can
    // only come from the check.
    EXPECT_LT(std::chrono::steady_clock::now() - abandon_at, 200ms);
}

TEST_F(RealtimeTest, APeerThatStopsReadingCountsAsAFailedConnectionAndTheThreadReconnects) {
    WsTransportOptions options;
    options.send_timeout = 1s;
    start(kToken, options);
    ASSERT_TRUE(wait_for_flags(1));
    wait_service({{"ws_open", 1}});
    service_->control("POST", "ws/stall");
    const auto stalled_at = std::chrono::steady_clock::now();
    // Stops as soon as the second flag reports the loss, so the next connection is not flooded for
    // long.
    flood([&] { return flags().size() < 2; }, 10s);
    ASSERT_TRUE(wait_for_flags(2));
    const auto failed_after = std::chrono::steady_clock::now() - stalled_at;
    // The buffers fill within a fraction of a second; then the send waits out its bound.
    EXPECT_GE(failed_after, 1s);
    EXPECT_LT(failed_after, 4s);
    ASSERT_TRUE(wait_for_flags(3));
    EXPECT_EQ(flags(), (std::vector<bool>{true, false, true}));
    wait_service({{"ws_opened", 2}});
}

TEST_F(RealtimeTest, RetiringTheSessionEndsAThreadStuckInASendWithinACycle) {
    start();  // the full 10 s send bound
    ASSERT_TRUE(wait_for_flags(1));
    wait_service({{"ws_open", 1}});
    service_->control("POST", "ws/stall");
    flood([] { return true; }, 1500ms);  // some 150 MiB offered: the send is stuck by now

    const auto retired_at = std::chrono::steady_clock::now();
    retire_realtime_session(context_);
    ASSERT_TRUE(wait_for_thread_end(3s));
    // The flood lasted 1.5 s, so a send stuck since its start would still have about 8.5 s of its
    // bound left. Ending this soon is therefore the effect of retiring.
    EXPECT_LT(std::chrono::steady_clock::now() - retired_at, 500ms);
    EXPECT_EQ(flags(), (std::vector<bool>{true, false}));
}

TEST_F(RealtimeTest, WhileTheServiceIsDownTheOutboxKeepsTheNewestVoiceAudioAndEveryOtherText) {
    start();
    ASSERT_TRUE(wait_for_flags(1));
    // Refusing starts before the cut, so the thread cannot reconnect while the outbox is being
    // filled.
    service_->control("POST", "ws/down", R"({"ms":3600000})");
    service_->control("POST", "ws/abort");
    ASSERT_TRUE(wait_for_flags(2));

    // 40 voice frames of about 200 KiB (8 MB, twice the outbox) with a typing notice
    // after every tenth.
    const std::string sound(200 * 1024, 'u');
    for (int n = 0; n < 40; ++n) {
        queue_realtime_message(context_, json{{"type", "voice_audio"}, {"channel_id", "c-lounge"}, {"ulaw", sound},
                                              {"seq", n}});
        // Gives the notices 9, 19, 29 and 39. The early ones are older than the surviving voice
        // frames, so keeping them shows that age alone does not decide.
        if (n % 10 == 9) queue_realtime_message(context_, json{{"type", "typing_start"}, {"channel_id", "c-allgemein"}, {"n", n}});
    }
    service_->control("POST", "ws/down", R"({"ms":0})");
    ASSERT_TRUE(wait_until([&] {
        // The number of refused attempts in between varies, so the last flag decides.
        const auto f = flags();
        return f.size() >= 3 && f.back();
    }));
    wait_service({{"ws_opened", 2}});
    std::this_thread::sleep_for(300ms);

    std::vector<int> voice;
    std::vector<int> typing;
    for (const std::string& text : received_texts(connections().back())) {
        const json value = parse(text);
        if (value["type"] == "voice_audio") voice.push_back(value["seq"]);
        if (value["type"] == "typing_start") typing.push_back(value["n"]);
    }
    EXPECT_EQ(typing, (std::vector<int>{9, 19, 29, 39}));
    // 4 MiB hold 20 frames of 200 KiB and the JSON around them: the oldest went.
    ASSERT_FALSE(voice.empty());
    EXPECT_GE(voice.size(), 18u);
    EXPECT_LE(voice.size(), 20u);
    EXPECT_EQ(voice.back(), 39);
    // The survivors form an unbroken run up to 39: frames were taken from the old end and not from
    // the middle.
    for (std::size_t i = 1; i < voice.size(); ++i) EXPECT_EQ(voice[i], voice[i - 1] + 1);
}

TEST_F(RealtimeTest, CertificateForAnotherNameIsRefused) {
    // A second instance presenting a certificate of the test CA for DNS:wrong.example
    // only: the chain is trusted, the name is not that of the address connected to.
    LocalService::Options options;
    options.cert = "wrong";
    LocalService wrong(options);
    use_base_url(wrong.base_url());
    start();
    // Three failed attempts show that the thread keeps trying and does not relax the name check
    // after a refusal.
    ASSERT_TRUE(wait_for_flags(3));
    EXPECT_EQ(flags(), (std::vector<bool>{false, false, false}));
    // The second instance is destroyed when this test body ends, before TearDown runs, so the
    // thread is ended here while its server still exists.
    retire_realtime_session(context_);
    ASSERT_TRUE(wait_for_thread_end(3s));
}

TEST_F(RealtimeTest, HostNameIsCheckedAgainstTheCertificateByName) {
    // The service's certificate names DNS:localhost besides its addresses.
    use_base_url("https://localhost:" + port_text());
    start();
    ASSERT_TRUE(wait_for_flags(1));
    EXPECT_EQ(flags(), std::vector<bool>{true});
    const json conns = connections();
    ASSERT_EQ(conns.size(), 1u);
    // Both headers carry the name as configured, not the address it resolves to.
    EXPECT_EQ(*find_header(conns[0]["headers"], "Host"), "localhost:" + port_text());
    EXPECT_EQ(*find_header(conns[0]["headers"], "Origin"), "https://localhost:" + port_text());
}

}  // namespace
}  // namespace halvic
