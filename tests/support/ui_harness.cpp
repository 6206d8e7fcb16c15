/*
 * Runs ImGui frames without a window and turns the item hooks' events into a list that tests
 * search by label. Input setters only change the context's IO; the next frame() consumes it,
 * draws, and then publishes the items it recorded. Clicks therefore aim at boxes of the last
 * finished frame, and at least one frame must run before an item can be found. The client app
 * built here records its jobs and starts none, so what a click asked for can be compared as plain
 * values.
 */
#include "support/ui_harness.h"

#include <utility>

#include "backend/job_context.h"
#include "imgui_internal.h"
#include "imgui_test_hooks.h"
#include "ui/shell/fonts.h"
#include "ui/kit/theme.h"

namespace halvic::testing {

namespace {

// Cuts at the first "##", so "Anmelden###auth_submit" gives "Anmelden". Without a marker find
// returns npos and the whole label stays.
std::string_view visible_part(std::string_view label) { return label.substr(0, label.find("##")); }


}  // namespace

TestClientApp::TestClientApp() {
    // Both variables point into the scratch folder, so the user's own files stay untouched
    // whichever of them the platform reads.
    environment.set("LOCALAPPDATA", (scratch / "local").string());
    environment.set("XDG_CONFIG_HOME", (scratch / "config").string());
    auto [context, results] = make_job_context(ServiceConfig{"https://127.0.0.1:9"});
    app.jobs = std::move(context);
    app.results_rx = std::move(results);
    // The app keeps the address of a sibling member, which is declared before it and so outlives
    // it. The object must stay where it was built.
    app.environment = &environment;
    app.job_starter = jobs;
    app.update_installer = installer;
    app.loading = false;
    app.last_typing_sent = Clock::now() - std::chrono::seconds(10);
}

// Writes the signed-in state straight into the app; no login request is recorded.
void TestClientApp::sign_in() {
    app.user = HalvicUser{};
    app.user->id = "u-me";
    app.user->username = "ich";
    app.user->display_name = "Ich";
    app.signed_in = true;
    app.loading = false;
    app.prefs.session_token = "session-1";
    app.prefs.csrf_token = "csrf-1";
}

UiHarness::UiHarness(std::function<void()> draw, ImVec2 display_size) : draw_(std::move(draw)) {
    context_ = ImGui::CreateContext();
    // CreateContext makes the new context current only when there was none, so a second harness
    // needs this call before GetIO.
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Each harness builds its own atlas: the fonts by size are looked up in the atlas
    // that load_fonts filled last.
    load_fonts(*io.Fonts);
    // Without a settings file no window positions carry over from one test to the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    // Our key indices are the toolkit's own key values.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    // ImGui reads -FLT_MAX as no mouse, so nothing is hovered until a test moves it.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // The hook and its user pointer are single globals: the harness built last receives the
    // events.
    halvic_imgui_item_hook = &UiHarness::record;
    halvic_imgui_item_hook_user = this;
    halvic_imgui_enable_item_hooks(context_, true);
}

UiHarness::~UiHarness() {
    halvic_imgui_item_hook = nullptr;
    halvic_imgui_item_hook_user = nullptr;
    ImGui::DestroyContext(context_);
}

void UiHarness::record(void* self, const HalvicImguiItemEvent& event) {
    auto* harness = static_cast<UiHarness*>(self);
    // Events of another harness's context would mix foreign items into this list.
    if (event.context != harness->context_) return;
    if (event.kind == HalvicImguiItemEvent::Kind::Add) {
        harness->recording_.push_back({event.id, {}, event.min, event.max});
        return;
    }
    // The info follows its item's add; a later add of the same id wins.
    for (auto it = harness->recording_.rbegin(); it != harness->recording_.rend(); ++it) {
        // Searching from the back meets the latest add first. A null label leaves the one already
        // stored.
        if (it->id == event.id) {
            if (event.label) it->label = event.label;
            return;
        }
    }
    harness->recording_.push_back({event.id, event.label ? event.label : "", event.min, event.max});
}

void UiHarness::frame() {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // exchange hands out the chosen time once and puts the sixtieth of a second back for later
    // frames.
    io.DeltaTime = std::exchange(frame_seconds_, 1.0f / 60.0f);
    recording_.clear();
    // Characters the last frame's texts asked for are added between frames.
    rebuild_fonts_if_needed();
    ImGui::NewFrame();
    draw_();
    ImGui::Render();
    // Swapped in only after Render, so draw_ still sees the complete list of the frame before.
    items_ = std::move(recording_);
    recording_.clear();
    // Released after the frame, so NewFrame has seen the key down exactly once.
    for (int key : keys_to_release_) io.KeysDown[key] = false;
    keys_to_release_.clear();
}

bool UiHarness::frame_with(InputQueue& queue) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    const InputQueue::Fed fed = queue.feed(io);
    queue.apply_buttons(io);
    // Without a new position in the queue the mouse stays where it was.
    if (fed.mouse_position) io.MousePos = *fed.mouse_position;
    frame();
    return fed.any;
}

std::uint64_t UiHarness::last_stamp() const {
    ImGui::SetCurrentContext(context_);
    return draw_data_stamp(ImGui::GetDrawData());
}

void UiHarness::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

void UiHarness::move_mouse(ImVec2 position) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().MousePos = position;
}

// Takes two frames because ImGui buttons normally react to the release. Afterwards the mouse still
// rests at the position, and items() describes the release frame.
void UiHarness::click_at(ImVec2 position) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = position;
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
}

bool UiHarness::click(std::string_view label) {
    const auto item = find(label);
    if (!item) return false;
    click_at(item->centre());
    return true;
}

void UiHarness::press_key(ImGuiKey key) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().KeysDown[key] = true;
    keys_to_release_.push_back(key);
}

void UiHarness::type(std::string_view utf8) {
    ImGui::SetCurrentContext(context_);
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

// A whole label beats a visible part anywhere in the list; among equals the item drawn first wins.
// If "Anmelden" is shown by both a tab and a button, pass the full label to choose.
std::optional<UiHarness::Item> UiHarness::find(std::string_view label) const {
    for (const Item& item : items_) {
        if (item.label == label) return item;
    }
    for (const Item& item : items_) {
        if (!item.label.empty() && visible_part(item.label) == label) return item;
    }
    return std::nullopt;
}

}  // namespace halvic::testing
