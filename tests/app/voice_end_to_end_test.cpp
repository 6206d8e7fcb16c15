// Voice end to end through the local test service on ALSA file devices: a spoken
// sentence as the microphone, its frames arriving at the service, and a second client's
// audio played into the playback file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/client_app.h"
#include "app/drain.h"
#include "app/actions.h"
#include "app_fixture.h"
#include "audio/alsa_files.h"
#include "audio/audio_control.h"
#include "audio/audio_threads.h"
#include "audio/fake_devices.h"
#include "audio/mulaw.h"
#include "audio/voice_messages.h"
#include "backend/realtime.h"
#include "backend/ws_transport.h"
#include "platform/base64.h"
#include "platform/environment.h"
#include "records/json_value.h"
#include "support/local_service.h"

namespace halvic {
namespace {

using namespace std::chrono_literals;
using testing::AlsaFiles;
using testing::read_samples;
using testing::Samples;

// The frames the capture thread sends for these samples, worked out here.
std::vector<std::string> expected_frames(const Samples& speech) {
    std::vector<std::string> out;
    SpeakingDetector detector;
    for (std::size_t start = 0; start < speech.size() + 640 * 10; start += 640) {
        std::array<std::int16_t, 640> period{};
        for (std::size_t i = 0; i < 640 && start + i < speech.size(); ++i) period[i] = speech[start + i];
        std::array<std::uint8_t, 640> encoded{};
        if (detector.on_frame(encode_frame(period, encoded)).send) {
            out.push_back(base64_encode(std::string(encoded.begin(), encoded.end())));
        }
    }
    return out;
}

class VoiceEndToEnd : public AlsaFiles {
protected:
    VoiceEndToEnd() {
        testing::attach_app(app_, environment_, scratch_, service_.base_url());
        app_.loading = false;
    }
    ~VoiceEndToEnd() override {
        stop_audio(app_.audio);
        EXPECT_TRUE(testing::wait_threads_ended(app_.audio));
        retire_realtime_session(app_.jobs);
    }

    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        return testing::drain_until(app_, done, limit);
    }

    // The texts our connection sent, as the service recorded them.
    std::vector<json::Value> received_by_service(const std::string& type) {
        std::vector<json::Value> out;
        const json::Value state = json::Value::parse(service_.control("GET", "ws"));
        for (const json::Value& conn : state.at("connections")) {
            if (conn.at("user_id") != "u-demo") continue;
            for (const json::Value& r : conn.at("received")) {
                if (r.at("kind") != "text") continue;
                json::Value v = json::Value::parse(r.at("text").get<std::string>());
                if (v.value("type", "") == type) out.push_back(std::move(v));
            }
        }
        return out;
    }

    test::LocalService service_;
    MapEnvironment environment_;
    ClientApp app_;
};

// A second client on a WebSocket of its own, signed in as another user.
class SecondClient {
public:
    explicit SecondClient(const test::LocalService& service) {
        test::HttpOptions options;
        options.headers = {{"Content-Type", "application/json"}};
        options.body = R"({"username":"mara","password":"mara-passwort"})";
        const test::HttpReply reply = test::https_request("POST", service.base_url() + "/api/auth/login", options);
        const std::string token = json::Value::parse(reply.body).at("session_token");
        const std::string url = service.realtime_url();
        connected_ = ws_->connect(url, realtime_handshake_headers(url, service.base_url(), token)).kind ==
                     WsConnectResult::Kind::Connected;
    }
    bool connected() const { return connected_; }
    bool send(const json::Value& v) { return ws_->send_text(v.dump()); }
    // Reads until a message satisfies the predicate; every one read is kept.
    bool read_until(const std::function<bool(const json::Value&)>& done, std::chrono::seconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const WsReadResult r = ws_->read_one(20ms);
            if (r.kind != WsReadResult::Kind::Text) continue;
            seen.push_back(json::Value::parse(r.data));
            if (done(seen.back())) return true;
        }
        return false;
    }
    std::vector<json::Value> seen;

private:
    std::unique_ptr<WsTransport> ws_ = make_tls_ws_transport();
    bool connected_ = false;
};

// A cue's samples, its last frame filled up, as the playback queue holds them.
Samples cue_samples(CueTones tones, std::uint32_t duration_ms) {
    AudioEngine audio;
    play_cue(audio, tones, duration_ms);
    std::vector<std::int16_t> out;
    for (const AudioFrame& f : audio.playback_queue->frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

TEST_F(VoiceEndToEnd, SpokenSentenceOutAndAnotherVoiceIn) {
    // The microphone: a spoken sentence at 16 kHz, mono, 16 bits.
    const auto wav = scratch_ / "speech.wav";
    const auto microphone = scratch_ / "speech.raw";
    const auto speaker = scratch_ / "speaker.raw";
    ASSERT_EQ(std::system(("espeak-ng -v de -w '" + wav.string() + "' 'Guten Tag, hier spricht die Werkstatt.'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox -D '" + wav.string() + "' -r 16000 -c 1 -b 16 -e signed -t raw '" +
                           microphone.string() + "'")
                              .c_str()),
              0);
    const Samples speech = read_samples(microphone);
    ASSERT_GT(speech.size(), 16000u) << "over a second of speech";
    const std::vector<std::string> expected = expected_frames(speech);
    ASSERT_GT(expected.size(), 25u);
    use_file_devices(microphone, speaker);

    // Mara waits in the lounge.
    SecondClient mara(service_);
    ASSERT_TRUE(mara.connected());
    ASSERT_TRUE(mara.send(voice_join_message("c-lounge", false, false)));
    ASSERT_TRUE(mara.read_until([](const json::Value& v) { return v.value("type", "") == "voice_room_state"; }));

    // We sign in and join; the microphone runs at once.
    start_job(app_, JobRequest::Login{"demo", "demo-passwort"});
    ASSERT_TRUE(pump_until([&] { return app_.signed_in && app_.realtime_connected; }));
    join_voice(app_, "c-lounge");

    // Every frame the speaking decision keeps reaches the service, in order, for the room,
    // the last one before speaking ends (the microphone is silent after the sentence).
    ASSERT_TRUE(pump_until([&] { return received_by_service("voice_state").size() >= 2; }));
    const std::vector<json::Value> frames = received_by_service("voice_audio");
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].at("channel_id"), "c-lounge");
        EXPECT_EQ(frames[i].at("sr"), 16000);
        EXPECT_EQ(frames[i].at("ulaw"), expected[i]) << "frame " << i;
    }
    const std::vector<json::Value> speaking = received_by_service("voice_state");
    ASSERT_EQ(speaking.size(), 2u);
    EXPECT_EQ(speaking[0].at("speaking"), true);
    EXPECT_EQ(speaking[1].at("speaking"), false);
    // ...and the service relays them to Mara.
    std::size_t relayed = 0;
    ASSERT_TRUE(mara.read_until([&](const json::Value& v) {
        if (v.value("type", "") == "voice_audio" && v.at("from_user_id") == "u-demo") ++relayed;
        return relayed == expected.size();
    })) << "relayed " << relayed << " of " << expected.size();

    // Mara speaks: 30 frames of her own, then a cue. The service relays them in order, so
    // once the cue's toast shows, every frame of hers has reached the playback queue.
    Samples sent;
    for (std::size_t i = 0; i < 30; ++i) {
        const std::string& ulaw = expected[i % expected.size()];
        const std::string bytes = base64_decode(ulaw).value();
        for (const char byte : bytes) sent.push_back(mulaw_decode(static_cast<std::uint8_t>(byte)));
        ASSERT_TRUE(mara.send(json::Value{{"type", "voice_audio"}, {"channel_id", "c-lounge"}, {"sr", 16000}, {"ulaw", ulaw}}));
    }
    ASSERT_TRUE(mara.send(json::Value{{"type", "voice_cue"}, {"cue", "Ende"}}));
    ASSERT_TRUE(pump_until([&] { return app_.toast && app_.toast->text.ends_with(" \u00B7 Ende"); }));
    const auto queue_empty = [&] {
        std::lock_guard lock(app_.audio.playback_queue->mutex);
        return app_.audio.playback_queue->frames.empty();
    };
    ASSERT_TRUE(pump_until(queue_empty));
    leave_voice(app_);
    ASSERT_TRUE(testing::wait_threads_ended(app_.audio));

    // The speaker file holds the join cue, exactly what Mara sent, then the signal cue.
    const Samples played = read_samples(speaker);
    const Samples join = cue_samples(kJoinCueTones, kJoinCueMs);
    const Samples signal = cue_samples(kSignalCueTones, kSignalCueMs);
    ASSERT_EQ(played.size(), join.size() + sent.size() + signal.size());
    EXPECT_TRUE(std::equal(join.begin(), join.end(), played.begin()));
    const auto after_join = played.begin() + static_cast<std::ptrdiff_t>(join.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), after_join));
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), after_join + static_cast<std::ptrdiff_t>(sent.size())));
}

}  // namespace
}  // namespace halvic
