// When the window draws a frame, and what input each frame hands the toolkit.
//
// Dear ImGui 1.86 reads key and button state once per frame rather than events, so a
// press and release within one frame, or five presses of one key, would reach it as one
// state or none. InputQueue keeps the window's events in order and gives each frame at
// most one press or release of each key and button, carrying the rest to later frames.
//
// FramePacer decides whether another frame is due: after a frame that handled input,
// while input waits, while the output still changes from one frame to the next (a
// click's effect shows in the frame after the one that handled it), while the toolkit or
// a view asks for the next frame, and once a toolkit delay that is running ends; never
// sooner than one refresh interval after the last frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "app/client_app.h"
#include "imgui.h"

namespace halvic {

class InputQueue {
public:
    // Window events in the order they came; positions in points. Key and button actions
    // are GLFW's (release 0, press 1, repeat 2); repeats are not queued, since the
    // toolkit repeats held keys itself.
    void push_key(int key, int action, int mods);
    void push_char(char32_t codepoint);
    void push_mouse_button(int button, int action, ImVec2 position);
    void push_scroll(float x, float y);

    bool empty() const { return events_.empty(); }

    struct Fed {
        bool any = false;                     // some event went to the toolkit
        std::optional<ImVec2> mouse_position;  // where the last button event happened
    };
    // Hands the next frame's share of events to the toolkit's input state: events in
    // order until a key or button would change a second time, another key changes after
    // a key was pressed (Ctrl down, V down, Ctrl up is still Ctrl+V), or a character
    // follows a key that is not a character key (the toolkit edits text with characters
    // before keys).
    Fed feed(ImGuiIO& io);
    // Sets io.MouseDown from the buttons as fed so far.
    void apply_buttons(ImGuiIO& io) const;

private:
    enum class Kind { Key, Char, Button, Scroll };
    struct Event {
        Kind kind;
        int code = 0;  // key, button or character
        int action = 0;
        int mods = 0;
        ImVec2 position{0, 0};
    };
    std::deque<Event> events_;
    bool buttons_down_[5] = {};
};

// What a frame asks of the next one beyond its output.
struct FrameFollowUp {
    // The toolkit shows something only in the next frame: a tooltip or popup begun in
    // this one is hidden while it is measured.
    bool toolkit_next = false;
    // A view left work for the next frame (rows still to measure at a new width).
    bool view_next = false;
    // A toolkit delay is running (the slow tooltip of an item at rest): a frame when it ends.
    std::optional<Clock::time_point> delay_ends;
};

// Called by a view that spreads work over frames: the next frame is drawn even when this
// one's output repeats the last.
void ask_for_next_frame();

// Read once a frame has been built: what the toolkit and the views ask of the next one.
// Clears the views' request.
FrameFollowUp frame_follow_up(Clock::time_point started);

class FramePacer {
public:
    // The shortest time between two frames: the display's refresh interval.
    explicit FramePacer(std::chrono::nanoseconds interval);

    // After each frame: when it started, whether it handled input (or input still waits),
    // a stamp of what it drew (draw_data_stamp) and what it asked of the next one.
    void frame_drawn(Clock::time_point started, bool handled_input, std::uint64_t output_stamp,
                     const FrameFollowUp& follow_up = {});

    // Another frame is due without any new event.
    bool wants_frame() const { return wants_frame_; }
    // When idle: the instant at which a frame is due all the same (a delay ends).
    std::optional<Clock::time_point> wake_at() const { return wake_at_; }
    // No frame starts before this.
    Clock::time_point earliest_next() const { return earliest_next_; }

private:
    std::chrono::nanoseconds interval_;
    Clock::time_point earliest_next_{};
    bool wants_frame_ = true;  // the first frame
    std::optional<Clock::time_point> wake_at_;
    std::optional<std::uint64_t> last_stamp_;
    int toolkit_repeats_ = 0;  // frames in a row drawn for the toolkit alone
};

// A hash of everything a frame drew: vertices, indices, textures and clip rectangles.
std::uint64_t draw_data_stamp(const ImDrawData* data);

// The refresh interval of a display of that rate in hertz; 60 per second when the
// rate is unknown (0 or implausible).
std::chrono::nanoseconds refresh_interval(int refresh_hz);

}  // namespace halvic
