// Helpers of the tests of single views: the view drawn alone in a panel of the whole
// display, the texts that a frame drew (through the toolkit's text log), and records
// built in a line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "support/ui_harness.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace halvic::testing {

// Everything drawn as text between begin() and end() of one frame, in drawing order.
class TextLog {
public:
    void begin() { ImGui::LogToBuffer(); }
    void end() {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        text_ = g.LogBuffer.empty() ? std::string() : std::string(g.LogBuffer.c_str());
        ImGui::LogFinish();
    }
    const std::string& text() const { return text_; }
    bool shows(std::string_view part) const { return text_.find(part) != std::string::npos; }
    std::size_t count(std::string_view part) const {
        std::size_t n = 0;
        for (auto at = text_.find(part); at != std::string::npos; at = text_.find(part, at + part.size())) ++n;
        return n;
    }

private:
    std::string text_;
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
