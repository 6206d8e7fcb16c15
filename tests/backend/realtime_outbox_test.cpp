// The outbox and the pieces of the realtime thread that need no connection: the
// WebSocket URL, where redirects lead, and which handshake headers go where.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/job_context.h"
#include "backend/realtime.h"
#include "backend/realtime_url.h"
#include "records/json_writer.h"

namespace halvic {
namespace {

// Checks the outbox in two ways: through a job context, where queueing and retiring act on the
// installed sender, and directly on the sender and receiver pair that enforces the size limit. The
// remaining tests call functions that turn strings into a URL, a redirect target or a header list,
// so they run without a thread, a socket or a service. The fixture plays the realtime thread by
// holding the receiving end itself. This base URL is the origin that the header tests compare
// connection addresses with, port 8443 included.
const char* const kBase = "https://chat.example:8443";

class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [context, results] = make_job_context(ServiceConfig{kBase});
        context_ = std::move(context);
        results_ = std::move(results);
    }

    // What a realtime thread would receive: installed the way a session start does.
    ChannelReceiver<std::string> install() {
        auto [sender, receiver] = make_channel<std::string>();
        std::lock_guard lock(context_.realtime_outbox->mutex);
        context_.realtime_outbox->sender = std::move(sender);
        // A structured binding is not moved implicitly on return, so without std::move this would
        // ask for a copy.
        return std::move(receiver);
    }

    JobContext context_;
    ChannelReceiver<JobResult> results_;
};

TEST_F(OutboxTest, QueuedValuesArriveAsCompactTextWithSortedKeysInOrder) {
    auto receiver = install();
    // The keys stand out of alphabetical order here, so the sorted text expected below cannot come
    // from insertion order.
    json::Value join = {{"type", "voice_join"}, {"muted", false}, {"channel_id", "c-lounge"}, {"native_audio", true}};
    queue_realtime_message(context_, join);
    queue_realtime_message(context_, json::Value{{"type", "typing_start"}, {"channel_id", "c \"1\""}});
    EXPECT_EQ(receiver.try_receive(),
              std::optional<std::string>(R"({"channel_id":"c-lounge","muted":false,"native_audio":true,"type":"voice_join"})"));
    EXPECT_EQ(receiver.try_receive(), std::optional<std::string>(R"({"channel_id":"c \"1\"","type":"typing_start"})"));
    EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST_F(OutboxTest, DroppedWithoutAnOutboxAfterSignOutOrWithTheThreadGone) {
    queue_realtime_message(context_, json::Value{{"type", "before_any_session"}});  // nothing installed

    // The first text read from this receiver is "kept", which shows that the one queued before the
    // install was dropped and not stored for later.
    auto receiver = install();
    queue_realtime_message(context_, json::Value{{"type", "kept"}});
    const auto before = context_.session_generation->load();
    // Retiring raises the generation by exactly one and empties the sender, so the text queued
    // next has nowhere to go.
    retire_realtime_session(context_);
    EXPECT_EQ(context_.session_generation->load(), before + 1);
    EXPECT_FALSE(context_.realtime_outbox->sender.has_value());
    queue_realtime_message(context_, json::Value{{"type", "after_sign_out"}});
    // What was queued before stays readable; nothing later arrives.
    EXPECT_EQ(receiver.try_receive(), std::optional<std::string>(R"({"type":"kept"})"));
    EXPECT_EQ(receiver.try_receive(), std::nullopt);

    { auto gone = install(); }  // the thread that owned it has ended
    // The sender is still installed but its receiver is destroyed. Nothing can be read back, so
    // the test passes if this call returns without throwing or crashing.
    queue_realtime_message(context_, json::Value{{"type", "nobody_reads"}});
}

// A text of the given type and sequence number, padded to about a quarter of the limit.
std::string quarter_text(const char* type, int seq) {
    // The keys, quotes and values around the padding take about 40 bytes, less than the 64 held
    // back. A text therefore stays just under a quarter of the limit: four fit, a fifth does not.
    return records::write_compact(json::Value{
        {"type", type}, {"seq", seq}, {"pad", std::string(kRealtimeOutboxLimit / 4 - 64, 'p')}});
}

std::vector<std::string> labels(std::vector<std::string> texts) {
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        const json::Value value = json::Value::parse(text);
        // First letter of the type plus the sequence number, so voice_audio 2 becomes "v2". A
        // voice_cue gets a "v" as well.
        out.push_back(value.at("type").get<std::string>().substr(0, 1) + std::to_string(value.at("seq").get<int>()));
    }
    return out;
}

TEST(RealtimeOutboxLimit, DropsTheOldestVoiceAudioFirstThenTheOldestOthers) {
    auto [sender, receiver] = make_realtime_outbox();
    const auto send = [&](const char* type, int seq) { return sender.send(quarter_text(type, seq)); };
    // Four quarters fit; each further one pushes out the oldest voice frame while there is one.
    EXPECT_TRUE(send("typing_start", 0));
    EXPECT_TRUE(send("voice_audio", 0));
    EXPECT_TRUE(send("voice_audio", 1));
    // A cue is not voice audio: it stays while the audio frames before and after it are pushed
    // out.
    EXPECT_TRUE(send("voice_cue", 1));
    EXPECT_TRUE(send("voice_audio", 2));  // v0 goes
    EXPECT_TRUE(send("typing_start", 2));  // v1 goes
    EXPECT_TRUE(send("typing_start", 3));  // v2 goes
    EXPECT_TRUE(send("voice_audio", 3));   // no voice left: t0 goes
    // A text larger than the whole outbox never fits and takes nothing out.
    EXPECT_FALSE(sender.send(records::write_compact(
        json::Value{{"type", "typing_start"}, {"seq", 9}, {"pad", std::string(kRealtimeOutboxLimit, 'p')}})));
    // The v1 left here is the cue, as audio frame 1 went when t2 arrived. Before the last send the
    // outbox held t0, the cue, t2 and t3; with no audio among them, the oldest text, t0, made room
    // for v3.
    EXPECT_EQ(labels(receiver.drain()), (std::vector<std::string>{"v1", "t2", "t3", "v3"}));

    // Taken out, texts no longer count: the same four fit again, in order.
    for (int seq = 10; seq < 14; ++seq) EXPECT_TRUE(send("voice_audio", seq));
    // This takes out v10 and must free its quarter. If it were still counted, v14 would push out
    // v11, and the list below would start at v12.
    EXPECT_EQ(receiver.try_receive().has_value(), true);
    EXPECT_TRUE(send("voice_audio", 14));
    EXPECT_EQ(labels(receiver.drain()), (std::vector<std::string>{"v11", "v12", "v13", "v14"}));
}

TEST(RealtimeOutboxLimit, BelowTheLimitNothingIsDroppedAndTheOrderStays) {
    auto [sender, receiver] = make_realtime_outbox();
    for (int seq = 0; seq < 5000; ++seq) {
        // At most 34 bytes each, about 170 KB in all. The two types alternate, so handling voice
        // audio apart from the rest would show up as a changed order.
        ASSERT_TRUE(sender.send(records::write_compact(json::Value{{"type", seq % 2 ? "voice_audio" : "typing_start"},
                                                                   {"seq", seq}})));
    }
    const auto texts = receiver.drain();
    ASSERT_EQ(texts.size(), 5000u);
    for (int seq = 0; seq < 5000; ++seq) EXPECT_EQ(json::Value::parse(texts[seq]).at("seq").get<int>(), seq);
}

TEST(RealtimeUrl, IsTheServiceOriginOverWssWithTheWsPath) {
    EXPECT_EQ(realtime_url("https://chat.example"), "wss://chat.example/ws");
    EXPECT_EQ(realtime_url("https://127.0.0.1:8443"), "wss://127.0.0.1:8443/ws");
    // A plain http base yields an empty string, not an unencrypted ws address.
    EXPECT_EQ(realtime_url("http://chat.example"), "");
}

TEST(RealtimeUrl, RedirectTargets) {
    const std::string here = "wss://chat.example:8443/ws";
    struct Case {
        const char* location;
        std::optional<std::string> target;
    };
    // Accepted targets are normalised: scheme and host in lower case, port 443 left out, an empty
    // path turned into "/", outer spaces trimmed. A path starting with one slash keeps the current
    // host and port. No target means the redirect is refused, as for unencrypted schemes, user
    // names, ports outside 1 to 65535 and spaces or line breaks inside the address.
    const std::vector<Case> cases{
        {"wss://other.example/ws2", "wss://other.example/ws2"},
        {"WSS://Other.Example:9/x?y=1", "wss://other.example:9/x?y=1"},
        {"https://other.example:443/ws", "wss://other.example/ws"},
        {"/ws?hop=1", "wss://chat.example:8443/ws?hop=1"},
        {"  /ws  ", "wss://chat.example:8443/ws"},
        {"wss://other.example", "wss://other.example/"},
        {"ws://chat.example:8443/ws", std::nullopt},
        {"http://chat.example:8443/ws", std::nullopt},
        {"//other.example/ws", std::nullopt},
        {"ws", std::nullopt},
        {"", std::nullopt},
        {"wss://", std::nullopt},
        {"wss://user@other.example/ws", std::nullopt},
        {"wss://other.example:0/ws", std::nullopt},
        {"wss://other.example:65536/ws", std::nullopt},
        {"wss://other.example/a b", std::nullopt},
        {"wss://other.example/a\r\nX-Evil: 1", std::nullopt},
        {"wss://[::1]:9/ws", "wss://[::1]:9/ws"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(redirect_target(here, c.location), c.target) << c.location;
    }
}

TEST(RealtimeHandshakeHeaders, TokenOnlyForTheServiceOriginAndNeverWithAControlByte) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Turns the headers into pairs, which compare by name, value and position.
    auto flat = [](const std::vector<WsHeader>& headers) {
        Headers out;
        for (const auto& h : headers) out.emplace_back(h.name, h.value);
        return out;
    };
    EXPECT_EQ(flat(realtime_handshake_headers("wss://chat.example:8443/ws?x=1", kBase, "tok")),
              (Headers{{"Authorization", "Bearer tok"}, {"Origin", kBase}, {"X-Halvic-Client", "native"}}));
    // Another port or host is another origin.
    for (const char* url : {"wss://chat.example/ws", "wss://chat.example:8444/ws", "wss://evil.example:8443/ws"}) {
        // Only the token depends on the address. Origin keeps naming the configured service, even
        // when the connection goes elsewhere.
        EXPECT_EQ(flat(realtime_handshake_headers(url, kBase, "tok")),
                  (Headers{{"Origin", kBase}, {"X-Halvic-Client", "native"}}))
            << url;
    }
    // The byte 0x7f counts as a control byte, so the whole Authorization header is left out; the
    // token is not trimmed or escaped.
    EXPECT_EQ(flat(realtime_handshake_headers("wss://CHAT.example:8443/ws", kBase, "t\x7f")),
              (Headers{{"Origin", kBase}, {"X-Halvic-Client", "native"}}));
    // A tab and bytes above 0x7f are allowed and pass through unchanged.
    EXPECT_EQ(flat(realtime_handshake_headers("wss://chat.example:8443/ws", kBase, "t\tu\xc3\xa4")).front(),
              (std::pair<std::string, std::string>{"Authorization", "Bearer t\tu\xc3\xa4"}));
}

}  // namespace
}  // namespace halvic
