#include "ui/shell/frame_pacing.h"

#include <algorithm>
#include <functional>
#include <string_view>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "imgui_internal.h"

namespace halvic {

namespace {

// Keys whose press types a character rather than editing: the printable keys without a
// command modifier.
bool types_a_character(int key, int mods) {
    if (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) return false;
    return (key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT) || key == GLFW_KEY_WORLD_1 ||
           key == GLFW_KEY_WORLD_2 || (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_EQUAL && key != GLFW_KEY_KP_ENTER);
}

void update_modifiers(ImGuiIO& io) {
    auto down = [&io](int key) { return key < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[key]; };
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL) || down(GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT) || down(GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT) || down(GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER) || down(GLFW_KEY_RIGHT_SUPER);
}

std::uint64_t mix(std::uint64_t seed, std::string_view bytes) {
    const std::uint64_t h = std::hash<std::string_view>{}(bytes);
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
std::string_view bytes_of(const ImVector<T>& vector) {
    return {reinterpret_cast<const char*>(vector.Data), static_cast<std::size_t>(vector.Size) * sizeof(T)};
}

// The context whose views asked for the next frame (tests run several).
ImGuiContext* g_next_frame_asked_by = nullptr;

// The toolkit's measuring of a new tooltip or popup takes a frame or two. Frames that
// only it asks for, drawing the same, are not followed further than this, so that a
// window that never settles cannot keep an idle program busy.
constexpr int kMaxToolkitRepeats = 3;

// A frame at the end of a delay lands a little past it, so that the toolkit's timer has
// passed its threshold by then.
constexpr auto kPastDelay = std::chrono::milliseconds(2);

}  // namespace

void ask_for_next_frame() { g_next_frame_asked_by = ImGui::GetCurrentContext(); }

FrameFollowUp frame_follow_up(Clock::time_point started) {
    FrameFollowUp follow_up;
    ImGuiContext* context = ImGui::GetCurrentContext();
    follow_up.view_next = context != nullptr && g_next_frame_asked_by == context;
    g_next_frame_asked_by = nullptr;
    if (!context) return follow_up;
    const ImGuiContext& g = *context;
    for (const ImGuiWindow* window : g.Windows) {
        // Begun in this frame but hidden while its size is measured, or still fitting
        // its size to its content: it shows as it should only in a later frame.
        if (window->Active &&
            (window->HiddenFramesCannotSkipItems > 0 || window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0)) {
            follow_up.toolkit_next = true;
        }
    }
    // A popup opened after the place where it is begun appears in the next frame.
    for (const ImGuiPopupData& popup : g.OpenPopupStack) follow_up.toolkit_next = follow_up.toolkit_next || !popup.Window;
    // Slow tooltips (of labels cut short) wait for the hovered item to be at rest a while;
    // the toolkit does not count that time while the item is the active one (a text
    // field being typed in), which then shows none.
    if (g.HoveredId != 0 && g.HoveredId != g.ActiveId && g.HoveredIdNotActiveTimer < g.TooltipSlowDelay) {
        const std::chrono::duration<float> remaining(g.TooltipSlowDelay - g.HoveredIdNotActiveTimer);
        follow_up.delay_ends = started + std::chrono::duration_cast<Clock::duration>(remaining) + kPastDelay;
    }
    return follow_up;
}

void InputQueue::push_key(int key, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    events_.push_back({Kind::Key, key, action, mods, {}});
}

void InputQueue::push_char(char32_t codepoint) {
    events_.push_back({Kind::Char, static_cast<int>(codepoint), 0, 0, {}});
}

void InputQueue::push_mouse_button(int button, int action, ImVec2 position) {
    if (button < 0 || button >= static_cast<int>(std::size(buttons_down_))) return;
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    events_.push_back({Kind::Button, button, action, 0, position});
}

void InputQueue::push_scroll(float x, float y) { events_.push_back({Kind::Scroll, 0, 0, 0, ImVec2(x, y)}); }

InputQueue::Fed InputQueue::feed(ImGuiIO& io) {
    Fed fed;
    std::vector<int> keys_changed;
    bool buttons_changed[5] = {};
    bool editing_key_pressed = false;
    bool key_pressed = false;
    while (!events_.empty()) {
        const Event& event = events_.front();
        if (event.kind == Kind::Key) {
            // A press is seen with the other keys as they were when it came: a modifier
            // let go (or pressed) right after it waits for the next frame.
            if (key_pressed) break;
            if (std::find(keys_changed.begin(), keys_changed.end(), event.code) != keys_changed.end()) break;
            keys_changed.push_back(event.code);
            key_pressed = event.action == GLFW_PRESS;
            if (event.code >= 0 && event.code < IM_ARRAYSIZE(io.KeysDown)) {
                io.KeysDown[event.code] = event.action == GLFW_PRESS;
            }
            if (event.action == GLFW_PRESS && !types_a_character(event.code, event.mods)) editing_key_pressed = true;
            update_modifiers(io);
        } else if (event.kind == Kind::Char) {
            if (editing_key_pressed) break;
            io.AddInputCharacter(static_cast<unsigned int>(event.code));
        } else if (event.kind == Kind::Button) {
            if (buttons_changed[event.code]) break;
            buttons_changed[event.code] = true;
            buttons_down_[event.code] = event.action == GLFW_PRESS;
            fed.mouse_position = event.position;
        } else {
            io.MouseWheelH += event.position.x;
            io.MouseWheel += event.position.y;
        }
        fed.any = true;
        events_.pop_front();
    }
    return fed;
}

void InputQueue::apply_buttons(ImGuiIO& io) const {
    for (std::size_t i = 0; i < std::size(buttons_down_); ++i) io.MouseDown[i] = buttons_down_[i];
}

FramePacer::FramePacer(std::chrono::nanoseconds interval) : interval_(interval) {}

void FramePacer::frame_drawn(Clock::time_point started, bool handled_input, std::uint64_t output_stamp,
                             const FrameFollowUp& follow_up) {
    earliest_next_ = started + interval_;
    // Input handled in this frame shows in the next one; otherwise frames go on until
    // one draws what the one before drew and nothing asks for more.
    const bool output_changed = !last_stamp_ || *last_stamp_ != output_stamp;
    last_stamp_ = output_stamp;
    const bool otherwise_due = handled_input || output_changed || follow_up.view_next;
    toolkit_repeats_ = follow_up.toolkit_next && !otherwise_due ? toolkit_repeats_ + 1 : 0;
    wants_frame_ = otherwise_due || (follow_up.toolkit_next && toolkit_repeats_ <= kMaxToolkitRepeats);
    wake_at_.reset();
    if (!wants_frame_) wake_at_ = follow_up.delay_ends;
}

std::uint64_t draw_data_stamp(const ImDrawData* data) {
    std::uint64_t stamp = 0;
    if (!data) return stamp;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        stamp = mix(stamp, bytes_of(list->VtxBuffer));
        stamp = mix(stamp, bytes_of(list->IdxBuffer));
        for (const ImDrawCmd& command : list->CmdBuffer) {
            const float clip[4] = {command.ClipRect.x, command.ClipRect.y, command.ClipRect.z, command.ClipRect.w};
            const std::uint64_t counts[4] = {reinterpret_cast<std::uintptr_t>(command.TextureId), command.VtxOffset,
                                             command.IdxOffset, command.ElemCount};
            stamp = mix(stamp, std::string_view(reinterpret_cast<const char*>(clip), sizeof clip));
            stamp = mix(stamp, std::string_view(reinterpret_cast<const char*>(counts), sizeof counts));
        }
    }
    return stamp;
}

std::chrono::nanoseconds refresh_interval(int refresh_hz) {
    if (refresh_hz < 20 || refresh_hz > 500) refresh_hz = 60;
    return std::chrono::nanoseconds(1'000'000'000LL / refresh_hz);
}

}  // namespace halvic
