// The capture and playback threads on fake devices, driven through join_voice and
// leave_voice: the speaking decision frame by frame, muting, stopping, the room of each
// frame, the realtime link, and restarts soon after a stop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app_fixture.h"
#include "audio/audio_control.h"
#include "audio/audio_threads.h"
#include "audio/fake_devices.h"
#include "audio/mulaw.h"
#include "platform/base64.h"

namespace halvic {
namespace {

using testing::FakeDevices;
using testing::level_period;
using testing::Period;
using Strings = std::vector<std::string>;

const Period kLoud = level_period(1000);   // rms 0.0305
const Period kQuiet = level_period(0);

// Spells out runs of equal periods: {{kLoud, 1}, {kQuiet, 3}} becomes four periods in that order.
// A count of 0 adds nothing.
std::vector<Period> periods(std::initializer_list<std::pair<Period, int>> runs) {
    std::vector<Period> out;
    for (const auto& [p, count] : runs) out.insert(out.end(), static_cast<std::size_t>(count), p);
    return out;
}

class Capture : public testing::AppTest {
protected:
    // devices_ has its initializer at the end of the class, so it already exists when this body
    // hands it to the engine. That has to happen before a test's first join, which opens the
    // devices.
    Capture() {
        sign_in();
        app_.audio.devices = devices_;
        set_voice_link_connected(app_.audio, true);
    }
    // FakeInput and FakeOutput hold a plain reference to the FakeDevices, so both threads have to
    // be gone before the members are destroyed. EXPECT is used because ASSERT does not work in a
    // destructor.
    ~Capture() override {
        stop_audio(app_.audio);
        EXPECT_TRUE(testing::wait_threads_ended(app_.audio));
    }

    // The queued realtime texts in short form: "J:room", "L", "S+", "S-", "F:room", or
    // the text itself for anything else.
    Strings tokens() {
        // sent() empties the queue, so each call returns only what came since the one before.
        // Tests drop a result to start the next check from an empty list.
        Strings out;
        constexpr std::string_view kRoomFirst = R"({"channel_id":")";
        for (const std::string& text : sent()) {
            // Frames are most of the traffic and are told apart without parsing them: with
            // the members sorted, the room comes first.
            if (text.starts_with(kRoomFirst) && text.find(R"("type":"voice_audio")") != std::string::npos) {
                // kRoomFirst is 15 characters long, so the room starts at index 15. For "c-v" the
                // closing quote is found at 18 and the substring is 3 long.
                const std::size_t end = text.find('"', kRoomFirst.size());
                out.push_back("F:" + text.substr(kRoomFirst.size(), end - kRoomFirst.size()));
                continue;
            }
            const json::Value v = json::Value::parse(text);
            const std::string type = v.at("type");
            if (type == "voice_join") {
                out.push_back("J:" + v.at("channel_id").get<std::string>());
            } else if (type == "voice_leave") {
                out.push_back("L");
            } else if (type == "voice_state" && v.contains("speaking")) {
                out.push_back(v.at("speaking").get<bool>() ? "S+" : "S-");
            } else if (type == "voice_audio") {
                out.push_back("F:" + v.at("channel_id").get<std::string>());
            } else {
                // A voice_state without "speaking", as sent for mute and deafen, also ends here
                // and is compared as its whole text.
                out.push_back(text);
            }
        }
        return out;
    }

    // Gives the microphone these periods and returns what was queued for them.
    Strings capture(std::vector<Period> given) {
        // The order matters: wait_consumed returns once the capture thread has come back for more,
        // so the texts of the last period are already queued when they are drained. It counts
        // empty reads, which never happen after keep_recording; a test with a steady microphone
        // has to poll tokens() instead.
        devices_->record(std::move(given));
        EXPECT_TRUE(devices_->wait_consumed());
        return tokens();
    }

    // Gives the next check new threads, with no hold left from earlier frames. A failed ASSERT
    // here leaves only this helper, not the test that called it.
    void restart(const std::string& room = "c-v") {
        stop_audio(app_.audio);
        ASSERT_TRUE(testing::wait_threads_ended(app_.audio));
        join_voice(app_, room);
        // The join must be the only text: anything still queued from the run before, such as a
        // late S-, fails here.
        ASSERT_EQ(tokens(), Strings{"J:" + room});
    }

    std::shared_ptr<FakeDevices> devices_ = std::make_shared<FakeDevices>();
};

TEST_F(Capture, SpeakingTable) {
    struct Case {
        const char* name;
        std::vector<Period> given;
        Strings queued;
    };
    // The threshold of 0.014 lies at 0.014 * 32768 = 458.75 in sample values, so 459 and 458 are
    // the closest whole levels on either side.
    const Period just_loud = level_period(459);   // rms 0.01401
    const Period just_quiet = level_period(458);  // rms 0.01398
    // After a loud frame the next 7 quiet ones are still sent; the eighth is dropped and brings
    // S-. One loud frame thus makes 1 + 7 = 8 frames, and the case with a second loud frame makes
    // 1 + 3 + 1 + 7 = 12.
    const Case cases[] = {
        {"silence is never sent", periods({{kQuiet, 5}}), {}},
        {"just under the threshold", periods({{just_quiet, 3}}), {}},
        {"one loud frame, then silence", periods({{kLoud, 1}, {kQuiet, 10}}),
         {"S+", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "S-"}},
        {"just over the threshold", periods({{just_loud, 1}, {kQuiet, 8}}),
         {"S+", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "S-"}},
        {"a loud frame in the hold starts it again", periods({{kLoud, 1}, {kQuiet, 3}, {kLoud, 1}, {kQuiet, 8}}),
         {"S+", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v", "F:c-v",
          "F:c-v", "S-"}},
        {"quiet before speech is not sent", periods({{kQuiet, 2}, {kLoud, 2}}), {"S+", "F:c-v", "F:c-v"}},
    };
    join_voice(app_, "c-v");
    (void)tokens();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        EXPECT_EQ(capture(c.given), c.queued);
    }
}

// Compares the raw texts, because the short form of tokens() would hide the sample rate, the
// payload and the order of the members, on which its own shortcut for frames depends.
TEST_F(Capture, TheFrameTextIsTheExactMessage) {
    join_voice(app_, "c-v");
    (void)sent();
    devices_->record({kLoud});
    ASSERT_TRUE(devices_->wait_consumed());
    // One byte per sample: a constant level encodes to 640 equal bytes.
    const std::string ulaw = base64_encode(std::string(640, static_cast<char>(mulaw_encode(1000))));
    EXPECT_EQ(sent(), (Strings{R"({"speaking":true,"type":"voice_state"})",
                               R"({"channel_id":"c-v","sr":16000,"type":"voice_audio","ulaw":")" + ulaw + R"("})"}));
}

TEST_F(Capture, MutingWhileSpeaking) {
    join_voice(app_, "c-v");
    (void)tokens();
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"}));
    // The mute message is queued by the toggle itself. S- follows only when the capture thread
    // handles its next frame, so it shows up in the check after this one.
    toggle_mute(app_);
    EXPECT_EQ(tokens(), Strings{R"({"deafened":false,"muted":true,"type":"voice_state"})"});
    // The loud frames come last on purpose. If they started the hold again while muted, 7 quiet
    // frames would go out after unmuting instead of 6.
    EXPECT_EQ(capture(periods({{kQuiet, 1}, {kLoud, 3}})), Strings{"S-"}) << "nothing while muted, loud or not";
    toggle_mute(app_);
    (void)tokens();
    // The hold left from before the mute (7) counts down: 6 quiet frames, no speaking.
    EXPECT_EQ(capture(periods({{kQuiet, 10}})), Strings(6, "F:c-v"));
}

TEST_F(Capture, DeafenedStillCapturesAfterUnmuting) {
    join_voice(app_, "c-v");
    // Deafening mutes as well, which is why the single toggle_mute after it unmutes and leaves
    // deafened set.
    toggle_deafen(app_);
    toggle_mute(app_);
    EXPECT_TRUE(app_.deafened);
    EXPECT_FALSE(app_.muted);
    (void)tokens();
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"}));
}

TEST_F(Capture, StoppingWhileSpeakingEndsSpeakingFirst) {
    join_voice(app_, "c-v");
    (void)tokens();
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"}));
    leave_voice(app_);
    ASSERT_TRUE(testing::wait_threads_ended(app_.audio));
    // L comes from leave_voice on this thread, S- from the capture thread on its way out. Waiting
    // for the threads first makes sure that S- is in the queue.
    EXPECT_EQ(tokens(), (Strings{"L", "S-"}));
    EXPECT_EQ(devices_->inputs_open.load(), 0) << "closed after the message";
}

TEST_F(Capture, FramesGoToTheRoomJoinedWhenTheyAreSent) {
    join_voice(app_, "c-a");
    (void)tokens();
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-a"}));
    // A join while the threads run only changes the room: no L for the old one, no second open of
    // the microphone.
    join_voice(app_, "c-b");
    EXPECT_EQ(tokens(), Strings{"J:c-b"});
    EXPECT_EQ(devices_->input_opens.load(), 1) << "the threads go on";
    // The new room has not heard that the user speaks.
    EXPECT_EQ(capture({kLoud, kLoud}), (Strings{"S+", "F:c-b", "F:c-b"}));
    devices_->record({kLoud});
    leave_voice(app_);
    ASSERT_TRUE(testing::wait_threads_ended(app_.audio));
    const Strings after = tokens();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "L");
    EXPECT_EQ(std::count(after.begin(), after.end(), "F:c-b"), 0) << "no frame after the leave";
}

// Follows the queued texts across drains: every frame after a join is for the room of
// that join, and that room hears "speaking" before its first frame.
struct RoomOrder {
    std::string room;  // of the last join; empty before the first
    // Whether the last speaking text since the join was S+. A join clears it, so an S+ meant for
    // the room before does not count for the new one.
    bool told = false;
    bool room_had_frame = false;
    int joins_with_frames = 0;
    Strings faults;

    // The state is kept between calls because a drain may fall between a join, its S+ and its
    // first frame. L matches no branch and leaves the room as it is, so the S- after a leave is no
    // fault.
    void take(const Strings& tokens) {
        for (const std::string& token : tokens) {
            if (token.rfind("J:", 0) == 0) {
                room = token.substr(2);
                told = false;
                room_had_frame = false;
            } else if (token == "S+" || token == "S-") {
                if (room.empty()) faults.push_back(token + " before any join");
                told = token == "S+";
            } else if (token.rfind("F:", 0) == 0) {
                if (token.substr(2) != room) faults.push_back(token + " after J:" + room);
                if (!told) faults.push_back(token + " unannounced after J:" + room);
                // Counts a join once, at its first frame: J, S+, F, F, F adds 1.
                if (!std::exchange(room_had_frame, true)) ++joins_with_frames;
            }
        }
    }
};

TEST_F(Capture, SwitchingRoomsWhileSpeakingJoinsBeforeAnyTrafficForTheRoom) {
    // Set before the first join, so the capture thread has a loud period at every read and keeps
    // sending while the rooms change.
    devices_->keep_recording(kLoud);
    RoomOrder order;
    const char* rooms[] = {"c-a", "c-b", "c-c"};
    for (int i = 0; i < 1500; ++i) {
        join_voice(app_, rooms[i % 3]);
        order.take(tokens());
        if (order.faults.size() > 5) break;
    }
    leave_voice(app_);
    ASSERT_TRUE(testing::wait_threads_ended(app_.audio));
    order.take(tokens());
    EXPECT_EQ(order.faults, Strings{});
    // Without frames the list of faults would be empty too; this keeps the test from passing on
    // silence.
    EXPECT_GT(order.joins_with_frames, 100) << "frames were flowing while the rooms changed";
}

TEST_F(Capture, AThreadThatCannotBeStartedFailsTheJoin) {
    devices_->keep_recording(kLoud);
    app_.incoming_call_id = "c-v";
    // The first thread refused, then the second.
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        int started = 0;
        // Refuses the start with index allowed: 0 refuses the first call, 1 lets the first thread
        // run and refuses the second. It holds a reference to started, a local of this pass, so it
        // has to be replaced before any join after the loop.
        app_.audio.start_thread = [&started, allowed](std::function<void()> body) {
            if (started == allowed) return false;
            ++started;
            return start_detached_thread(std::move(body));
        };
        // Cleared so that the toast of the first pass cannot satisfy the check in the second.
        app_.toast.reset();
        join_voice(app_, "c-v");
        ASSERT_TRUE(app_.toast);
        EXPECT_EQ(app_.toast->text, "Audio konnte nicht gestartet werden.");
        EXPECT_FALSE(app_.voice_channel_id) << "not entered";
        EXPECT_EQ(app_.incoming_call_id, "c-v") << "the call still rings";
        EXPECT_FALSE(app_.audio.running->load());
        // With a loud microphone a thread that did start could still be at work, so the queue is
        // checked only after it has ended.
        ASSERT_TRUE(testing::wait_threads_ended(app_.audio));
        EXPECT_EQ(tokens(), Strings{}) << "nothing for the room, not even from a thread that ran";
        std::lock_guard lock(app_.audio.playback_queue->mutex);
        EXPECT_TRUE(app_.audio.playback_queue->frames.empty()) << "no join cue";
    }
    app_.audio.start_thread = start_detached_thread;
    app_.toast.reset();
    join_voice(app_, "c-v");
    EXPECT_FALSE(app_.toast);
    EXPECT_EQ(app_.voice_channel_id, "c-v");
    Strings queued;
    // The microphone never runs dry, so the texts arrive over several drains and are collected
    // until the first three are there. More frames may follow them.
    ASSERT_TRUE(testing::eventually([&] {
        for (std::string& token : tokens()) queued.push_back(std::move(token));
        return queued.size() >= 3;
    }));
    EXPECT_EQ(Strings(queued.begin(), queued.begin() + 3), (Strings{"J:c-v", "S+", "F:c-v"})) << "a later join works";
}

TEST_F(Capture, NothingIsQueuedWhileTheConnectionIsDown) {
    join_voice(app_, "c-v");
    (void)tokens();
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"}));
    deliver(JobResult::RealtimeConnected{false});
    // The frames are still read from the microphone, as capture() checks, but leave no text
    // behind.
    EXPECT_EQ(capture(periods({{kLoud, 5}})), Strings{});
    // The reconnect queues the join itself; no join_voice call is needed.
    deliver(JobResult::RealtimeConnected{true});
    EXPECT_EQ(tokens(), Strings{"J:c-v"}) << "joined again before any audio";
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"})) << "speaking told again after the outage";
    end_session(app_);
    EXPECT_FALSE(app_.audio.link->connected);
}

TEST_F(Capture, ARestartSoonAfterAStopNeverRunsTwoCaptures) {
    // No wait between the rounds, so threads of earlier starts may still be closing their devices
    // when the next ones begin.
    for (int i = 0; i < 20; ++i) {
        join_voice(app_, "c-v");
        stop_audio(app_.audio);
    }
    join_voice(app_, "c-v");
    // One capture and one playback thread, those of the last join.
    ASSERT_TRUE(testing::eventually([&] { return app_.audio.live_threads->load() == 2; }))
        << "the threads of every earlier start end";
    ASSERT_TRUE(testing::eventually([&] { return devices_->inputs_open.load() == 1; }));
    ASSERT_TRUE(testing::eventually([&] { return devices_->outputs_open.load() == 1; }));
    // The peak over the whole test, so even a short overlap during the loop would show. The fake
    // devices take 5 ms to close, which makes one more likely to be caught.
    EXPECT_EQ(devices_->most_inputs_open.load(), 1);
    EXPECT_EQ(devices_->most_outputs_open.load(), 1);
    (void)tokens();
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"})) << "one capture, one frame";
}

TEST_F(Capture, ADeviceThatFailsToOpenEndsItsThreadQuietly) {
    // Plain bools that the audio threads read, so they are changed only while no such thread runs:
    // here before the join, below after the threads have ended.
    devices_->fail_input = true;
    devices_->fail_output = true;
    join_voice(app_, "c-v");
    ASSERT_TRUE(testing::wait_threads_ended(app_.audio));
    EXPECT_TRUE(app_.audio.running->load()) << "the flag stays set";
    join_voice(app_, "c-w");
    // input_opens counts attempts, failed ones included. The flag is still set, so this join
    // changes the room but starts nothing; leave_voice clears it.
    EXPECT_EQ(devices_->input_opens.load(), 1) << "no new threads until the room is left";
    leave_voice(app_);
    devices_->fail_input = false;
    devices_->fail_output = false;
    join_voice(app_, "c-w");
    (void)tokens();
    EXPECT_TRUE(testing::eventually([&] { return devices_->input_opens.load() == 2; }));
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-w"}));
}

TEST_F(Capture, AKickThenAJoinStartsNewThreads) {
    join_voice(app_, "c-v");
    // Makes sure the first open has happened, so that a count of 2 further down means a second
    // one.
    ASSERT_TRUE(testing::eventually([&] { return devices_->inputs_open.load() == 1; }));
    event(R"({"type":"voice_kicked","reason":"Entfernt."})");
    EXPECT_FALSE(app_.audio.running->load());
    join_voice(app_, "c-v");
    (void)tokens();
    EXPECT_TRUE(testing::eventually([&] { return devices_->input_opens.load() == 2; }));
    EXPECT_EQ(capture({kLoud}), (Strings{"S+", "F:c-v"}));
    EXPECT_EQ(devices_->most_inputs_open.load(), 1);
}

TEST_F(Capture, PlaybackPlaysTheQueueInOrder) {
    join_voice(app_, "c-v");
    std::string bytes;
    // Exactly one period, with every byte value in it: 0 to 255 twice, then 0 to 127.
    for (int i = 0; i < 640; ++i) bytes.push_back(static_cast<char>(i % 256));
    event(R"({"type":"voice_audio","channel_id":"c-v","from_user_id":"u-mara","ulaw":")" + base64_encode(bytes) +
          R"("})");
    // Five periods of join cue and the one frame from the event, which is therefore played[5].
    ASSERT_TRUE(testing::eventually([&] { return devices_->played().size() == 6; }));
    const auto played = devices_->played();
    EXPECT_NE(played[1][100], 0) << "the join cue first";
    for (int i = 0; i < 640; ++i) {
        ASSERT_EQ(played[5][static_cast<std::size_t>(i)], mulaw_decode(static_cast<std::uint8_t>(i % 256))) << i;
    }
}

}  // namespace
}  // namespace halvic
