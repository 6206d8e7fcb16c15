/*
 * Clears out stale textures, then stacks banners and one view from top to bottom at the ImGui
 * cursor, so the order of the calls is the order on screen. The friends, discover and voice views
 * run inside a padded child through draw_in_margin, while the chat view is called directly. Files
 * dropped onto the window wait in app.dropped_files, which is emptied at the end of the frame.
 */
#include "ui/views/main_area.h"

#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/views/chat_view.h"
#include "ui/views/discover_view.h"
#include "ui/views/friends_view.h"
#include "ui/views/message_list.h"
#include "ui/views/settings_window.h"
#include "ui/views/voice_view.h"

namespace halvic {

namespace {

// A child area with inner margins that takes the rest of the main area, for the views
// that fill it.
void draw_in_margin(const char* id, ImVec2 margin, ClientApp& app, const ThemePalette& palette,
                    void (*view)(ClientApp&, const ThemePalette&)) {
    // BeginChild reads the padding, so the style is popped right after it and the view's own
    // windows don't inherit it. A borderless child ignores WindowPadding without
    // AlwaysUseWindowPadding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margin);
    ImGui::BeginChild(id, ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    view(app, palette);
    ImGui::EndChild();
}

void draw_friends(ClientApp& app, const ThemePalette& palette) {
    begin_frame({std::nullopt, 0, {}, 0, Margin::symmetric(20, 14)});
    draw_friends_header(app, palette);
    end_frame();
    ImGui::Separator();
    draw_in_margin("friends_body", ImVec2(22, 16), app, palette, draw_friends_body);
}

}  // namespace

void draw_main_area(ClientApp& app, const ThemePalette& palette) {
    // Runs before the view so that its draw commands can't refer to a texture released here.
    release_unused_textures(app);
    if (app.incoming_call_id) draw_call_banner_frame(app, palette);
    if (app.ready_update) draw_update_banner_frame(app, palette);
    switch (app.view) {
        case MainView::Discover:
            draw_in_margin("discover_view", ImVec2(22, 16), app, palette, draw_discover_view);
            break;
        case MainView::Voice:
            draw_in_margin("voice_view", ImVec2(22, 18), app, palette, draw_voice_room_view);
            break;
        case MainView::Friends:
            draw_friends(app, palette);
            break;
        case MainView::Chat:
            draw_chat_view(app, palette);
            break;
    }
    // Dropped files count only in the chat view of their frame.
    app.dropped_files.clear();
}

}  // namespace halvic
