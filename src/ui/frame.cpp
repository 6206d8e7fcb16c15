/*
 * Draws one whole frame from ClientApp, back to front. Job results are drained first, so the
 * choice of screen already rests on the new state; then come the base screen, the dialogs, the
 * lightbox and the toast. Views get ClientApp by reference and may change it while they draw, so
 * the open flags, the theme and the lightbox URL are read where they are used, not once at the
 * top. Panel positions come from main_layout_rects, which needs only the window size and whether
 * the inspector is shown.
 */
#include "ui/frame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/drain.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ui/kit/theme.h"
#include "ui/views/views.h"

namespace halvic {

namespace {

constexpr const char* kLoadingText = "Halvic wird geladen...";
// The loading, sign-in and main screens share this window name. Only one of those branches runs in
// a frame, so the panel is begun once.
constexpr const char* kCentralPanel = "central_panel";

constexpr float kRailWidth = 68.0f;
constexpr float kSidebarWidth = 244.0f;
constexpr float kInspectorWidth = 248.0f;

using View = void (*)(ClientApp&, const ThemePalette&);

// The open flag is a pointer to member, so the table can be constexpr and hold no ClientApp;
// draw_dialog_windows applies it to the app it is given.
struct DialogWindow {
    const char* title;  // also the window's identity
    bool ClientApp::*open;
    float width;
    View content;
};

// Titles must differ, since two windows with one title would be the same toolkit window. The order
// here is the order in which the windows are submitted.
constexpr std::array<DialogWindow, 4> kDialogWindows{{
    {"Einstellungen", &ClientApp::settings_open, 420.0f, draw_settings_window},
    {"Server", &ClientApp::server_window_open, 360.0f, draw_server_window},
    {"Kanal erstellen", &ClientApp::channel_window_open, 320.0f, draw_create_channel_window},
    {"Umfrage", &ClientApp::poll_window_open, 360.0f, draw_poll_creator},
}};

Rect window_rect() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return {viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y)};
}

ThemePalette current_palette(const ClientApp& app) { return theme_palette(app.prefs.theme); }

void draw_loading_screen(const ThemePalette& palette) {
    // Centred both ways in the whole panel.
    const ImVec2 area = ImGui::GetContentRegionAvail();
    // Measured at the same 16 points the label below is drawn with; if the two differ, the text
    // sits off centre. In an area 800 wide, a text 200 wide starts 300 in.
    const ImVec2 size = label_size(kLoadingText, 16.0f);
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + (area.x - size.x) * 0.5f,
                               ImGui::GetCursorPosY() + (area.y - size.y) * 0.5f));
    label(kLoadingText, {16.0f, palette.text_muted});
}

void draw_main_layout(ClientApp& app) {
    // The rectangles are settled before any panel draws. If the rail or the sidebar changes
    // app.inspector, the layout follows in the next frame.
    const MainLayoutRects rects = main_layout_rects(window_rect().max, app.inspector != InspectorMode::None);
    {
        // Each panel takes its own palette, because the view drawn before it may have changed the
        // theme.
        const ThemePalette palette = current_palette(app);
        begin_panel("server_rail", rects.server_rail, {palette.bg_rail, 0, {}, 0, Margin::symmetric(10, 12)},
                    PanelEdge::Right);
        draw_server_rail(app, palette);
        end_panel();
    }
    {
        const ThemePalette palette = current_palette(app);
        begin_panel("secondary_sidebar", rects.secondary_sidebar,
                    {palette.bg_sidebar, 1.0f, palette.divider}, PanelEdge::Right);
        draw_secondary_sidebar(app, palette);
        end_panel();
    }
    if (rects.right_inspector) {
        const ThemePalette palette = current_palette(app);
        begin_panel("right_inspector", *rects.right_inspector,
                    {palette.bg_sidebar, 1.0f, palette.divider, 0, Margin::symmetric(12, 12)},
                    PanelEdge::Left);
        draw_right_inspector(app, palette);
        end_panel();
    }
    const ThemePalette palette = current_palette(app);
    begin_panel(kCentralPanel, rects.central, {palette.bg_main});
    draw_main_area(app, palette);
    end_panel();
}

void draw_dialog_windows(ClientApp& app, const ThemePalette& palette) {
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    for (const DialogWindow& window : kDialogWindows) {
        if (!(app.*window.open)) continue;
        // The toolkit clears this local flag when the close button is clicked. It is written back
        // only then, so a content function that clears its own open flag is not overruled with
        // true.
        bool open = true;
        // The width is fixed; the height follows the content.
        ImGui::SetNextWindowSizeConstraints(ImVec2(window.width, 0), ImVec2(window.width, FLT_MAX));
        if (ImGui::Begin(window.title, &open, kFlags)) window.content(app, palette);
        // End belongs to every Begin, even one that returned false because the window's content is
        // not visible.
        ImGui::End();
        if (!open) app.*window.open = false;
    }
    // Settings belong to a signed-in user: any frame without one closes them.
    app.settings_open = app.settings_open && app.signed_in;
}

// A floating area above everything else, as the toolkit's foreground layer would hold it.
void keep_in_front() { ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow()); }

void draw_image_lightbox(ClientApp& app) {
    // The caller must have checked that a URL is set.
    const std::string url = *app.lightbox_url;
    const Rect screen = window_rect();
    const ImVec2 size(screen.width(), screen.height());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin("image_lightbox", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNav);
    // Begin has read the three style values by now. Popping them here keeps them away from the
    // content.
    ImGui::PopStyleVar(3);
    keep_in_front();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The area covers the whole window, so a click on the image closes the lightbox just as one
    // beside it does.
    const bool clicked = click_area("##image_lightbox", size);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(0, 0, 0, 215));
    // Without a texture, or with handle 0, only the dark backdrop shows, and it can still be
    // closed.
    if (auto texture = app.textures.find(url); texture != app.textures.end() && texture->second.handle != 0) {
        const ImVec2 image = lightbox_image_size(
            ImVec2(static_cast<float>(texture->second.width), static_cast<float>(texture->second.height)), size);
        const ImVec2 centre(at.x + size.x * 0.5f, at.y + size.y * 0.5f);
        draw_list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->second.handle)),
                            ImVec2(centre.x - image.x * 0.5f, centre.y - image.y * 0.5f),
                            ImVec2(centre.x + image.x * 0.5f, centre.y + image.y * 0.5f));
    }
    // Escape counts even while a text field below has the keyboard focus.
    if (clicked || escape_pressed()) app.lightbox_url.reset();
    ImGui::End();
}

void draw_toast(const std::string& text, const ThemePalette& palette) {
    const Rect screen = window_rect();
    // The pivot (1, 1) pins the bottom right corner, so a longer text grows to the left. In a
    // window of 1280 x 720 that corner stays at (1260, 700).
    ImGui::SetNextWindowPos(ImVec2(screen.max.x - 20.0f, screen.max.y - 20.0f), ImGuiCond_Always, ImVec2(1, 1));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imu32(palette.bg_card));
    ImGui::PushStyleColor(ImGuiCol_Border, to_imu32(palette.accent));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 9));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
    ImGui::Begin("studio_toast", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoInputs);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    // Repeated in each frame. As the toast is drawn after the lightbox, it ends up above it.
    keep_in_front();
    label(text, {13.0f, palette.text});
    ImGui::End();
}

}  // namespace

// At 1280 x 720 with the inspector, the rail spans 0 to 68, the sidebar 68 to 312, the central
// area 312 to 1032 and the inspector 1032 to 1280. Without it the central area reaches 1280.
MainLayoutRects main_layout_rects(ImVec2 window_size, bool inspector_shown) {
    MainLayoutRects rects;
    float left = 0, right = window_size.x;
    rects.server_rail = {ImVec2(left, 0), ImVec2(left + kRailWidth, window_size.y)};
    left += kRailWidth;
    rects.secondary_sidebar = {ImVec2(left, 0), ImVec2(left + kSidebarWidth, window_size.y)};
    left += kSidebarWidth;
    if (inspector_shown) {
        rects.right_inspector = Rect{ImVec2(right - kInspectorWidth, 0), ImVec2(right, window_size.y)};
        right -= kInspectorWidth;
    }
    // In a narrow window right can fall below left: at 500 with the inspector, right is 252 and
    // left 312. The maximum then gives a central area of width 0 instead of a negative one.
    rects.central = {ImVec2(left, 0), ImVec2(std::max(left, right), window_size.y)};
    return rects;
}

// The smaller ratio wins, so both sides fit. A 2000 x 1000 texture in a 1000 x 800 window gives
// 0.43 and 0.688, hence 860 x 430.
ImVec2 lightbox_image_size(ImVec2 texture_size, ImVec2 window_size) {
    const float by_width = 0.86f * window_size.x / texture_size.x;
    const float by_height = 0.86f * window_size.y / texture_size.y;
    // A ratio that is not a number gives way to the other (fmin's rule).
    float scale = std::fmin(by_width, by_height);
    // A 100 x 100 texture in that window would get a scale of 6.88; the cap leaves it at its own
    // size.
    scale = std::fmin(scale, 1.0f);
    return ImVec2(texture_size.x * scale, texture_size.y * scale);
}

void draw_frame(ClientApp& app) {
    drain_job_results(app);
    const Rect screen = window_rect();
    // Escape closes an open menu with its submenus before anything is drawn; the toolkit
    // would leave that to keyboard navigation, which the window does not turn on.
    if (escape_pressed()) ImGui::ClosePopupsExceptModals();

    // A user who is already signed in keeps the main layout even while loading is set.
    if (app.loading && !app.signed_in) {
        const ThemePalette palette = current_palette(app);
        begin_panel(kCentralPanel, screen, {palette.bg_rail});
        draw_loading_screen(palette);
        end_panel();
        return;  // nothing else over the loading screen
    }
    if (!app.signed_in) {
        const ThemePalette palette = current_palette(app);
        begin_panel(kCentralPanel, screen, {palette.bg_rail});
        draw_auth_screen(app, palette);
        end_panel();
    } else {
        draw_main_layout(app);
    }

    // Taken again: a theme chosen in a panel above already colours what follows.
    const ThemePalette palette = current_palette(app);
    draw_dialog_windows(app, palette);
    // Tested after the panels and dialogs, so an image opened by one of them shows in this same
    // frame.
    if (app.lightbox_url) draw_image_lightbox(app);
    if (app.toast) draw_toast(app.toast->text, palette);
}

}  // namespace halvic
