// The window's frame policy headless: the queue hands each frame one change per key and
// button, and the pacer draws until the output settles, at most once per refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "backend/job_context.h"
#include "records/json_value.h"
#include "support/ui_harness.h"
#include "imgui_internal.h"
#include "ui/frame.h"
#include "ui/shell/frame_pacing.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

using std::chrono::milliseconds;
constexpr auto kRefresh = std::chrono::nanoseconds(16'666'667);

// The window's loop over a simulated clock: frames while input waits or the pacer asks,
// or once a delay the pacer waits for has ended; never two within one refresh interval.
struct SimulatedLoop {
    explicit SimulatedLoop(testing::UiHarness& harness) : ui(harness) {}
    testing::UiHarness& ui;
    InputQueue queue;
    FramePacer pacer{kRefresh};
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    std::optional<Clock::time_point> last_frame;
    int frames = 0;

    bool idle() const { return !pacer.wants_frame() && queue.empty(); }
    // One frame if one may start now; true when it was drawn.
    bool maybe_frame(bool woken) {
        const bool delay_over = pacer.wake_at() && now >= *pacer.wake_at();
        if (!woken && idle() && !delay_over) return false;
        if (now < pacer.earliest_next()) return false;
        if (last_frame) ui.next_frame_after(std::chrono::duration<float>(now - *last_frame).count());
        last_frame = now;
        const bool handled = ui.frame_with(queue);
        pacer.frame_drawn(now, handled || !queue.empty(), ui.last_stamp(), frame_follow_up(now));
        ++frames;
        return true;
    }
    // Frames as the window draws them without new events (one per refresh while due, or
    // one when a delay ends), until nothing is due; the count drawn.
    int settle(int limit = 200) {
        const int before = frames;
        for (int i = 0; i < limit && (!idle() || pacer.wake_at()); ++i) {
            now = std::max(now, pacer.earliest_next());
            if (idle()) now = std::max(now, *pacer.wake_at());
            maybe_frame(false);
        }
        return frames - before;
    }
};

// The window of the toolkit's first tooltip, or of the first popup, when the last frame
// drew it.
const ImGuiWindow* drawn_window(const ImGuiWindow* window) {
    const ImDrawData* data = ImGui::GetDrawData();
    if (!window || !data) return nullptr;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        if (data->CmdLists[i] == window->DrawList && window->DrawList->VtxBuffer.Size > 0) return window;
    }
    return nullptr;
}
const ImGuiWindow* drawn_tooltip() { return drawn_window(ImGui::FindWindowByName("##Tooltip_00")); }
const ImGuiWindow* drawn_popup() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.OpenPopupStack.empty() ? nullptr : drawn_window(g.OpenPopupStack[0].Window);
}

class SignInScreen : public ::testing::Test {
protected:
    void SetUp() override {
        apply_theme(t.app);
        ui.frames(2);
    }
    testing::TestClientApp t;
    testing::UiHarness ui{[this] { draw_frame(t.app); }};
};

TEST_F(SignInScreen, FiveKeyPressesWithinOneFrameAreAllApplied) {
    ASSERT_TRUE(ui.click("##auth_username"));
    ui.type("abcdefgh");
    ui.frame();
    ASSERT_EQ(t.app.auth_username, "abcdefgh");
    SimulatedLoop loop{ui};
    for (int i = 0; i < 5; ++i) {
        loop.queue.push_key(ImGuiKey_Backspace, GLFW_PRESS, 0);
        loop.queue.push_key(ImGuiKey_Backspace, GLFW_RELEASE, 0);
    }
    loop.maybe_frame(true);
    loop.settle();
    EXPECT_EQ(t.app.auth_username, "abc");
    // Typing after the presses lands after them.
    loop.queue.push_key(ImGuiKey_Backspace, GLFW_PRESS, 0);
    loop.queue.push_char('X');
    loop.queue.push_key(ImGuiKey_Backspace, GLFW_RELEASE, 0);
    loop.queue.push_char('Y');
    loop.maybe_frame(true);
    loop.settle();
    EXPECT_EQ(t.app.auth_username, "abXY");
}

// Shortcuts arrive with their modifier let go first as often as last, and a character
// typed just before a modifier goes down must not be taken for a shortcut.
TEST_F(SignInScreen, ModifiersChangedRightAfterAPressKeepTheirStateForIt) {
    ASSERT_TRUE(ui.click("##auth_username"));
    ui.type("abc");
    ui.frame();
    SimulatedLoop loop{ui};
    // Ctrl down, A down, Ctrl up, A up in one wake-up, then X typed: all of it replaced.
    loop.queue.push_key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, 0);
    loop.queue.push_key(ImGuiKey_A, GLFW_PRESS, GLFW_MOD_CONTROL);
    loop.queue.push_key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL);
    loop.queue.push_key(ImGuiKey_A, GLFW_RELEASE, 0);
    loop.queue.push_key(GLFW_KEY_X, GLFW_PRESS, 0);
    loop.queue.push_char('X');
    loop.queue.push_key(GLFW_KEY_X, GLFW_RELEASE, 0);
    loop.maybe_frame(true);
    loop.settle();
    EXPECT_EQ(t.app.auth_username, "X");
    // Y typed, Ctrl pressed before Y is let go: Y stays.
    loop.queue.push_key(GLFW_KEY_Y, GLFW_PRESS, 0);
    loop.queue.push_char('Y');
    loop.queue.push_key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, 0);
    loop.queue.push_key(GLFW_KEY_Y, GLFW_RELEASE, GLFW_MOD_CONTROL);
    loop.queue.push_key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL);
    loop.maybe_frame(true);
    loop.settle();
    EXPECT_EQ(t.app.auth_username, "XY");
}

TEST_F(SignInScreen, AClickInAnyFrameOfAWakeUpIsDrawnCompletely) {
    const auto paper = ui.find("##swatch_paper");
    const auto submit = ui.find("Anmelden###auth_submit");
    ASSERT_TRUE(paper && submit);
    for (int position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        testing::TestClientApp fresh;
        testing::UiHarness view{[&] { draw_frame(fresh.app); }};
        apply_theme(fresh.app);
        view.frames(2);
        SimulatedLoop loop{view};
        // A wake-up by mouse movement; the click comes in at its frame `position`.
        view.move_mouse(ImVec2(600, 300));
        loop.maybe_frame(true);
        for (int frame = 0; frame < position; ++frame) {
            loop.now += kRefresh;
            view.move_mouse(ImVec2(600.0f + frame, 300));
            loop.maybe_frame(true);
        }
        for (const auto& target : {paper->centre(), submit->centre()}) {
            loop.queue.push_mouse_button(0, GLFW_PRESS, target);
            loop.queue.push_mouse_button(0, GLFW_RELEASE, target);
        }
        loop.now += kRefresh;
        loop.maybe_frame(true);
        loop.settle();
        EXPECT_EQ(fresh.app.prefs.theme, Theme::Paper);
        EXPECT_TRUE(fresh.app.auth_error.has_value());
        // Drawn completely: one more frame draws just the same.
        const std::uint64_t settled = view.last_stamp();
        view.frame();
        EXPECT_EQ(view.last_stamp(), settled);
    }
}

TEST_F(SignInScreen, MouseMovementDrawsAtMostOneFramePerRefresh) {
    SimulatedLoop loop{ui};
    // Ten seconds of movement, an event every millisecond, across the swatches and tabs.
    for (int ms = 0; ms < 10'000; ++ms) {
        loop.now += milliseconds(1);
        const float x = 300.0f + static_cast<float>((ms / 4) % 700);
        ui.move_mouse(ImVec2(x, 150.0f + static_cast<float>((ms / 50) % 200)));
        loop.maybe_frame(true);
    }
    EXPECT_LE(loop.frames, 10 * 60 + 1);
    EXPECT_GT(loop.frames, 10 * 50);  // still follows the mouse
    // Without events the loop comes to rest at once.
    loop.settle();
    EXPECT_FALSE(loop.pacer.wants_frame());
    EXPECT_EQ(loop.settle(), 0);
}

// The swatches look the same hovered or not: only the hover text shows the pointer is on
// one, and the toolkit shows a new one a frame after it was begun.
TEST_F(SignInScreen, AHoverTextShowsWithThePointerAtRestAndThenTheWindowIdles) {
    const auto paper = ui.find("##swatch_paper");
    ASSERT_TRUE(paper);
    SimulatedLoop loop{ui};
    loop.settle();
    ASSERT_EQ(drawn_tooltip(), nullptr);
    // One movement onto the swatch, then none.
    loop.now += std::chrono::seconds(1);
    ui.move_mouse(paper->centre());
    ASSERT_TRUE(loop.maybe_frame(true));
    const Clock::time_point moved = loop.now;
    const int frames = loop.settle();
    const ImGuiWindow* tooltip = drawn_tooltip();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_GT(tooltip->Pos.x, paper->min.x);
    EXPECT_GT(tooltip->Pos.y, paper->min.y);
    // A few frames while the toolkit measures it and waits out its slow delay, then none.
    EXPECT_LE(frames, 5);
    EXPECT_LT(loop.now - moved, std::chrono::seconds(1));
    EXPECT_TRUE(loop.idle());
    EXPECT_FALSE(loop.pacer.wake_at());
    EXPECT_EQ(loop.settle(), 0);
    EXPECT_NE(drawn_tooltip(), nullptr);
}

// A text field being typed in, with the pointer resting on it, keeps no timer running.
TEST_F(SignInScreen, APointerAtRestOnTheFieldBeingTypedInLetsTheWindowIdle) {
    const auto field = ui.find("##auth_username");
    ASSERT_TRUE(field);
    SimulatedLoop loop{ui};
    loop.queue.push_mouse_button(0, GLFW_PRESS, field->centre());
    loop.queue.push_mouse_button(0, GLFW_RELEASE, field->centre());
    loop.now += std::chrono::seconds(1);
    ui.move_mouse(field->centre());
    ASSERT_TRUE(loop.maybe_frame(true));
    EXPECT_LE(loop.settle(), 6);
    EXPECT_TRUE(loop.idle());
    EXPECT_FALSE(loop.pacer.wake_at());
    ASSERT_EQ(ImGui::GetActiveID(), field->id);
}

// A popup that something other than input opens (a result, a view's own rule) is hidden
// in its first frame while it is measured, and must still appear.
TEST(PopupOpening, APopupOpenedWithoutInputAppearsAndThenTheWindowIdles) {
    struct Case {
        const char* name;
        bool opened_after_its_place;  // in the frame: after the point where it is begun
    };
    for (const Case& c : {Case{"opened before its place", false}, Case{"opened after its place", true}}) {
        SCOPED_TRACE(c.name);
        bool open_now = false;
        testing::UiHarness ui{[&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("fenster");
            if (!c.opened_after_its_place && std::exchange(open_now, false)) ImGui::OpenPopup("menu");
            if (ImGui::BeginPopup("menu")) {
                ImGui::TextUnformatted("Eintrag");
                ImGui::EndPopup();
            }
            if (c.opened_after_its_place && std::exchange(open_now, false)) ImGui::OpenPopup("menu");
            ImGui::End();
        }};
        ui.frames(2);
        SimulatedLoop loop{ui};
        loop.settle();
        open_now = true;
        loop.now += std::chrono::seconds(1);
        ASSERT_TRUE(loop.maybe_frame(true));  // woken by the repaint request
        loop.settle();
        EXPECT_NE(drawn_popup(), nullptr);
        EXPECT_TRUE(loop.idle());
        EXPECT_EQ(loop.settle(), 0);
    }
}

TEST(ResultsTogether, FiveThousandResultsOfOneWakeUpAreDrawnInOneFrame) {
    testing::TestClientApp t;
    t.sign_in();
    testing::UiHarness ui{[&] { draw_frame(t.app); }};
    apply_theme(t.app);
    ui.frames(3);
    SimulatedLoop loop{ui};
    loop.settle();
    for (int i = 0; i < 5000; ++i) {
        const std::string event = R"({"type":"typing","channel_id":"c-1","user_id":"u-)" + std::to_string(i) + R"("})";
        t.app.jobs.result_sender.send(JobResult::RealtimeEvent{json::Value::parse(event)});
    }
    // One wake-up for all of them: the frame that applies them and the one that confirms
    // its output.
    loop.maybe_frame(true);
    EXPECT_LE(loop.settle(), 1);
    EXPECT_EQ(loop.frames, 2);
}

TEST(FramePacer, DrawsUntilTheOutputRepeatsAndWaitsOneInterval) {
    FramePacer pacer(milliseconds(10));
    EXPECT_TRUE(pacer.wants_frame());
    const Clock::time_point start{};
    pacer.frame_drawn(start, false, 1);
    EXPECT_TRUE(pacer.wants_frame());  // nothing to compare with yet
    EXPECT_EQ(pacer.earliest_next(), start + milliseconds(10));
    pacer.frame_drawn(start + milliseconds(10), false, 1);
    EXPECT_FALSE(pacer.wants_frame());
    pacer.frame_drawn(start + milliseconds(20), true, 1);
    EXPECT_TRUE(pacer.wants_frame());  // handled input
    pacer.frame_drawn(start + milliseconds(30), false, 2);
    EXPECT_TRUE(pacer.wants_frame());  // output changed
    pacer.frame_drawn(start + milliseconds(40), false, 2);
    EXPECT_FALSE(pacer.wants_frame());
    EXPECT_EQ(refresh_interval(0), std::chrono::nanoseconds(16'666'666));
    EXPECT_EQ(refresh_interval(144), std::chrono::nanoseconds(6'944'444));
}

TEST(FramePacer, FramesGoOnWhileSomethingAsksAndAtTheEndOfADelay) {
    FramePacer pacer(milliseconds(10));
    Clock::time_point at{};
    auto frame = [&](std::uint64_t stamp, const FrameFollowUp& follow_up = {}) {
        pacer.frame_drawn(at, false, stamp, follow_up);
        at += milliseconds(10);
    };
    FrameFollowUp toolkit, view, delay;
    toolkit.toolkit_next = true;
    view.view_next = true;
    frame(1);
    frame(1);
    ASSERT_FALSE(pacer.wants_frame());
    // The toolkit shows a tooltip begun in this frame only in the next, which draws the same
    // until then.
    frame(1, toolkit);
    EXPECT_TRUE(pacer.wants_frame());
    // A toolkit that goes on asking while nothing changes is not followed for long.
    int asked = 0;
    for (; pacer.wants_frame() && asked < 50; ++asked) frame(1, toolkit);
    EXPECT_LE(asked, 3);
    // Work a view spreads over frames is followed to its end, however long it takes.
    for (int i = 0; i < 40; ++i) {
        frame(1, view);
        EXPECT_TRUE(pacer.wants_frame()) << i;
    }
    frame(1);
    EXPECT_FALSE(pacer.wants_frame());
    // A running delay wakes the idle window once, when it ends.
    const Clock::time_point ends = at + milliseconds(480);
    delay.delay_ends = ends;
    frame(1, delay);
    EXPECT_FALSE(pacer.wants_frame());
    EXPECT_EQ(pacer.wake_at(), ends);
    at = ends;
    frame(1);
    EXPECT_FALSE(pacer.wants_frame());
    EXPECT_FALSE(pacer.wake_at());
}

}  // namespace
}  // namespace halvic
