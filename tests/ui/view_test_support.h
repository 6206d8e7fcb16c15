// Helpers of the tests of single views: the view drawn alone in a panel of the whole
// display, the texts that a frame drew (through the toolkit's text log), and records
// built in a line.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/ui_harness.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"
#include "ui_test_support.h"

namespace halvic::testing {

// Everything drawn as text between begin() and end() of one frame, in drawing order
// (texts painted straight into a draw list are not in it). The toolkit ends its log when
// a top-level window (a tooltip, a popup) closes: what that window drew is kept and ends
// the log; what is drawn after it is not logged.
class TextLog {
public:
    void begin() {
        // The clipboard log hands its text over whenever the toolkit ends it, so the text
        // of a window that ended it is not lost with it. (A copy to the toolkit's own
        // clipboard meanwhile, Ctrl+C in a field, would land here too.)
        ImGuiIO& io = ImGui::GetIO();
        saved_set_clipboard_ = io.SetClipboardTextFn;
        saved_user_data_ = io.ClipboardUserData;
        io.SetClipboardTextFn = &TextLog::take;
        io.ClipboardUserData = this;
        collected_.clear();
        ImGui::LogToClipboard();
    }
    void end() {
        ImGui::LogFinish();
        ImGuiIO& io = ImGui::GetIO();
        io.SetClipboardTextFn = saved_set_clipboard_;
        io.ClipboardUserData = saved_user_data_;
        // The toolkit closes each log with a line break.
        if (!collected_.empty() && collected_.back() == '\n') collected_.pop_back();
        text_ = collected_;
    }
    const std::string& text() const { return text_; }
    bool shows(std::string_view part) const { return text_.find(part) != std::string::npos; }
    std::size_t count(std::string_view part) const {
        std::size_t n = 0;
        for (auto at = text_.find(part); at != std::string::npos; at = text_.find(part, at + part.size())) ++n;
        return n;
    }
    bool ends_with(std::string_view part) const { return std::string_view(text_).ends_with(part); }
    // Whether the parts show one after the other (each after the end of the one before).
    bool shows_in_order(const std::vector<std::string_view>& parts) const {
        std::size_t from = 0;
        for (std::string_view part : parts) {
            const std::size_t at = text_.find(part, from);
            if (at == std::string::npos) return false;
            from = at + part.size();
        }
        return true;
    }
    // The lines of the log in drawing order, blank ones left out.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < text_.size();) {
            const std::size_t end = std::min(text_.find('\n', at), text_.size());
            if (text_.find_first_not_of(' ', at) < end) out.push_back(text_.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

private:
    static void take(void* self, const char* text) { static_cast<TextLog*>(self)->collected_ += text; }

    std::string text_, collected_;
    void (*saved_set_clipboard_)(void*, const char*) = nullptr;
    void* saved_user_data_ = nullptr;
};

// One view alone in a panel "view_under_test" that covers the display.
class ViewHarness {
public:
    using View = std::function<void(ClientApp&, const ThemePalette&)>;
    ViewHarness(ClientApp& app, View view)
        : app_(app), view_(std::move(view)), ui_([this] { draw(); }) {
        apply_theme(app_);
    }

    UiHarness& ui() { return ui_; }
    const TextLog& log() const { return log_; }
    void frame() { ui_.frame(); }
    bool click(std::string_view label) { return ui_.click(label); }
    // Rests the pointer on the point and lets the toolkit's clock run until a tooltip
    // shows, for at most two seconds of its time; true when one did, its text then
    // ending the log.
    bool hover(ImVec2 at) {
        ui_.move_mouse(at);
        for (int frame = 0; frame < 120; ++frame) {
            ui_.frame();
            if (shown_window("##Tooltip_00")) return true;
        }
        return false;
    }
    // The items of the last frame with exactly this label, in drawing order.
    std::vector<UiHarness::Item> all(std::string_view label) const {
        std::vector<UiHarness::Item> out;
        for (const auto& item : ui_.items())
            if (item.label == label) out.push_back(item);
        return out;
    }

private:
    void draw() {
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        const ThemePalette palette = theme_palette(app_.prefs.theme);
        begin_panel("view_under_test", Rect{ImVec2(0, 0), size}, {palette.bg_main, 0, {}, 0, Margin::symmetric(20, 16)});
        log_.begin();
        view_(app_, palette);
        log_.end();
        end_panel();
    }

    ClientApp& app_;
    View view_;
    TextLog log_;
    UiHarness ui_;
};

}  // namespace halvic::testing
