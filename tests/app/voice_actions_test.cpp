// The voice session operations and what they send: join, leave, mute and deafen.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app_fixture.h"
#include "audio/audio_control.h"
#include "audio/fake_devices.h"

namespace halvic {
namespace {

using Strings = std::vector<std::string>;

// Keeps real sound devices out of the tests, so that queued frames can be counted exactly.
class VoiceSession : public testing::AppTest {
protected:
    // Devices that do not open: the queue stays as the actions leave it.
    VoiceSession() {
        devices_->fail_input = true;
        devices_->fail_output = true;
        app_.audio.devices = devices_;
    }
    ~VoiceSession() override {
        // Stopping comes first, since the wait is for the audio threads to end. Both happen in the
        // destructor's body, while devices_ and app_ still exist.
        stop_audio(app_.audio);
        EXPECT_TRUE(testing::wait_threads_ended(app_.audio));
    }
    std::shared_ptr<testing::FakeDevices> devices_ = std::make_shared<testing::FakeDevices>();
};

TEST_F(VoiceSession, MuteAndDeafen) {
    struct Step {
        void (*action)(ClientApp&);
        bool muted, deafened;
        const char* sent;
    };
    // The steps build on each other. Deafening also mutes, but undeafening leaves the mute on, and
    // unmuting while deafened does not undeafen.
    const Step steps[] = {
        {toggle_mute, true, false, R"({"deafened":false,"muted":true,"type":"voice_state"})"},
        {toggle_mute, false, false, R"({"deafened":false,"muted":false,"type":"voice_state"})"},
        {toggle_deafen, true, true, R"({"deafened":true,"muted":true,"type":"voice_state"})"},
        {toggle_deafen, true, false, R"({"deafened":false,"muted":true,"type":"voice_state"})"},
        {toggle_deafen, true, true, R"({"deafened":true,"muted":true,"type":"voice_state"})"},
        {toggle_mute, false, true, R"({"deafened":true,"muted":false,"type":"voice_state"})"},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        s.action(app_);
        EXPECT_EQ(app_.muted, s.muted);
        EXPECT_EQ(app_.deafened, s.deafened);
        // The audio engine keeps its own atomic flags, which must follow the app's at every step.
        EXPECT_EQ(app_.audio.muted->load(), s.muted);
        EXPECT_EQ(app_.audio.deafened->load(), s.deafened);
        // The message is compared as text, so the alphabetical order of its keys counts.
        EXPECT_EQ(sent(), Strings{s.sent}) << "also outside any room";
    }
    EXPECT_FALSE(app_.voice_channel_id);
    EXPECT_FALSE(app_.audio.running->load());
}

TEST_F(VoiceSession, JoinClearsTheCallAndPlaysTheCueUnlessDeafened) {
    app_.incoming_call_id = "d-1";
    app_.view = MainView::Friends;
    join_voice(app_, "d-1");
    EXPECT_FALSE(app_.incoming_call_id);
    EXPECT_EQ(app_.view, MainView::Friends) << "the caller sets the view";
    EXPECT_EQ(sent(), Strings{R"({"channel_id":"d-1","deafened":false,"muted":false,"native_audio":true,"type":"voice_join"})"});
    {
        // The inner block releases the queue's mutex before further actions run; std::mutex must
        // not be locked twice by one thread.
        std::lock_guard lock(app_.audio.playback_queue->mutex);
        EXPECT_EQ(app_.audio.playback_queue->frames.size(), 5u) << "the join cue";
    }
    // Deafening mutes as well, so the next voice_join reports both as true.
    toggle_deafen(app_);
    (void)sent();
    join_voice(app_, "c-v");
    EXPECT_EQ(sent(), Strings{R"({"channel_id":"c-v","deafened":true,"muted":true,"native_audio":true,"type":"voice_join"})"})
        << "no voice_leave for the room before";
    std::lock_guard lock(app_.audio.playback_queue->mutex);
    // These are the five frames of the first join, still queued; a second cue would have made it
    // ten.
    EXPECT_EQ(app_.audio.playback_queue->frames.size(), 5u) << "no cue while deafened";
}

}  // namespace
}  // namespace halvic
