// CPU time of the right inspector's member list with 100,000 members (every third with a
// status note, every thousandth named with 20,000 lines): a headless Dear ImGui context
// (fonts built, nothing rendered), the panel drawn as draw_frame places it, 2,000 frames
// with the list jumping to another place each frame and the mouse over its rows. For
// comparison, a list of 100 members is drawn in the frames between, in a panel of its
// own. Prints the median, the 90th percentile and the most of the thread's CPU time
// inside the panel, and how much the resident memory grew over the frames.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_app.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/shell/fonts.h"
#include "ui/frame.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"
#include "ui/views/views.h"
#include "cpu_time.h"
#include "headless_toolkit.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;
using halvic::bench::thread_cpu_microseconds;

constexpr int kFrames = 2000;
constexpr std::size_t kMembers = 100000;
constexpr std::size_t kFewMembers = 100;
constexpr double kTargetMicroseconds = 1000.0;

void fill_members(ClientApp& app, std::size_t count) {
    app.user = HalvicUser{};
    app.user->id = "u-me";
    app.user->username = "ich";
    app.user->display_name = "Ich";
    app.signed_in = true;
    app.loading = false;
    app.inspector = InspectorMode::Members;
    std::string many_lines = "Mitglied mit Zeilen";
    for (int line = 0; line < 20000; ++line) many_lines += "\nZeile";
    app.members.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        HalvicUser member;
        member.id = "u-" + std::to_string(i);
        member.username = "mitglied" + std::to_string(i);
        member.display_name = i % 1000 == 999 ? many_lines : "Mitglied Nummer " + std::to_string(i);
        member.banner_color = "#3a6ea5";
        member.online = i % 2 == 0;
        if (i % 3 == 0) member.custom_status = "Gerade unterwegs";
        app.members.push_back(std::move(member));
    }
}

// The inspector panel as draw_frame lays it out, under its own name so that each list
// keeps its own scroll position.
void draw_inspector(ClientApp& app, const char* panel) {
    const ThemePalette palette = theme_palette(app.prefs.theme);
    const MainLayoutRects rects = main_layout_rects(ImGui::GetIO().DisplaySize, true);
    begin_panel(panel, *rects.right_inspector, {palette.bg_sidebar, 1.0f, palette.divider, 0, Margin::symmetric(12, 12)},
                PanelEdge::Left);
    draw_right_inspector(app, palette);
    end_panel();
}

ImGuiWindow* list_window_of(const char* panel) {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name(window->Name);
        const std::string_view parent = name.substr(0, name.find('/'));
        if (parent == panel && name.find("members_scroll") != std::string_view::npos) return window;
    }
    return nullptr;
}

struct Figures {
    double median, p90, max;
};

Figures figures_of(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10], samples.back()};
}

}  // namespace

int main() {
    ImGuiIO& io = halvic::bench::start_headless_toolkit();
    ClientApp many, few;
    fill_members(many, kMembers);
    fill_members(few, kFewMembers);
    apply_theme(many);

    const char* kManyPanel = "right_inspector";
    const char* kFewPanel = "right_inspector_few";
    std::vector<double> many_samples, few_samples;
    many_samples.reserve(kFrames);
    few_samples.reserve(kFrames);
    long resident_before = 0;
    std::vector<float> places;  // where the long list stood, to show that it moved
    for (int frame = 0; frame < 2 * (kFrames + 10); ++frame) {
        const bool many_frame = frame % 2 == 0;
        const char* panel = many_frame ? kManyPanel : kFewPanel;
        // A new place in the list each frame, the mouse moving over the rows.
        if (ImGuiWindow* list = list_window_of(panel)) {
            if (many_frame) places.push_back(list->Scroll.y);
            ImGui::SetScrollY(list, static_cast<float>((frame * 7919) % 100003) / 100003.0f * list->ScrollMax.y);
        }
        io.MousePos = ImVec2(1100.0f + static_cast<float>(frame % 120), static_cast<float>(60 + (frame * 13) % 700));
        rebuild_fonts_if_needed();
        ImGui::NewFrame();
        const double start = thread_cpu_microseconds();
        draw_inspector(many_frame ? many : few, panel);
        const double spent = thread_cpu_microseconds() - start;
        ImGui::Render();
        if (frame == 2 * 10) resident_before = halvic::bench::resident_bytes();
        if (frame >= 2 * 10) (many_frame ? many_samples : few_samples).push_back(spent);
    }
    const long resident_after = halvic::bench::resident_bytes();

    const Figures big = figures_of(many_samples);
    const Figures small = figures_of(few_samples);
    std::printf("inspector_frame: member list in the right inspector, 1280 x 800, %d frames each, interleaved\n", kFrames);
    std::printf("  %zu members: median %.1f us CPU, 90th percentile %.1f us, max %.1f us (target: median under %.0f us)\n",
                kMembers, big.median, big.p90, big.max, kTargetMicroseconds);
    std::printf("  %zu members: median %.1f us CPU, 90th percentile %.1f us, max %.1f us\n", kFewMembers, small.median,
                small.p90, small.max);
    std::sort(places.begin(), places.end());
    const auto distinct = std::unique(places.begin(), places.end()) - places.begin();
    std::printf("  the long list was drawn at %td places, down to %.0f of its %.0f points\n", distinct,
                places.empty() ? 0.0f : places.back(),
                list_window_of(kManyPanel) ? list_window_of(kManyPanel)->ContentSize.y : 0.0f);
    std::printf("  resident memory grew by %.1f MB over the frames\n",
                static_cast<double>(resident_after - resident_before) / (1024.0 * 1024.0));
    std::printf("  %s\n", big.median < kTargetMicroseconds ? "target met" : "target MISSED");
    ImGui::DestroyContext();
    return 0;
}
