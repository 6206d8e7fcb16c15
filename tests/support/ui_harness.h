// A headless Dear ImGui for tests of the views: a context with a built font atlas and
// no renderer, a fixed frame time, injected mouse, keys and text, and a registry of the
// items of the last frame (from ImGui's test-engine hooks), so that a test can click
// "Anmelden" by its label. Also a ClientApp for such tests with its own folders and a
// recorder in place of the jobs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_app.h"
#include "app/job_starter.h"
#include "support/job_recorder.h"
#include "support/update_installer_fake.h"
#include "imgui.h"
#include "imgui_test_hooks.h"
#include "platform/environment.h"
#include "platform/scratch_folder.h"
#include "ui/shell/frame_pacing.h"

namespace halvic::testing {

// A signed-out ClientApp past its loading screen, with data and key folders of its own.
struct TestClientApp {
    TestClientApp();
    // As an authenticated bootstrap leaves it.
    void sign_in();

    ScratchFolder scratch;
    MapEnvironment environment;
    std::shared_ptr<JobRecorder> jobs = std::make_shared<JobRecorder>();
    std::shared_ptr<RecordingUpdateInstaller> installer = std::make_shared<RecordingUpdateInstaller>();
    ClientApp app;
};

class UiHarness {
public:
    struct Item {
        ImGuiID id = 0;
        std::string label;  // as given to the widget, "##" part included
        ImVec2 min, max;
        ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
    };

    // Creates the context (and makes it current) and installs the item hooks.
    explicit UiHarness(std::function<void()> draw, ImVec2 display_size = ImVec2(1280, 800));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame with the input set so far; keys pressed for it are released afterwards.
    void frame();
    // One frame that takes its input from the queue as the window does; true when it
    // handed the toolkit some.
    bool frame_with(InputQueue& queue);
    // What the last frame drew (draw_data_stamp).
    std::uint64_t last_stamp() const;
    void frames(int count);
    // The time the next frame tells the toolkit has passed since the one before (a
    // sixtieth of a second unless told).
    void next_frame_after(float seconds) { frame_seconds_ = seconds; }

    void move_mouse(ImVec2 position);
    // Press in one frame, release in the next, at the position.
    void click_at(ImVec2 position);
    // Clicks the centre of the item of the last frame with that label (the whole label,
    // or the visible part before "##"); false when there was none.
    bool click(std::string_view label);
    // The key is down for the next frame only.
    void press_key(ImGuiKey key);
    // Typed characters, delivered with the next frame.
    void type(std::string_view utf8);

    std::optional<Item> find(std::string_view label) const;
    const std::vector<Item>& items() const { return items_; }

private:
    static void record(void* self, const HalvicImguiItemEvent& event);

    std::function<void()> draw_;
    ImGuiContext* context_ = nullptr;
    std::vector<Item> items_;       // of the last complete frame
    std::vector<Item> recording_;   // of the frame being drawn
    std::vector<int> keys_to_release_;
    float frame_seconds_ = 1.0f / 60.0f;
};

}  // namespace halvic::testing
