// Only the server buttons inside the scroll area's view are laid out.
#include "ui/views/server_rail.h"

#include <string_view>

#include "app/actions.h"
#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/kit/widgets.h"
#include "ui/views/sidebar_rows.h"

namespace halvic {

namespace {

// Used here only for centring; draw_rail_button is not given it, so a change here has to go with
// the size drawn there.
constexpr float kButtonSize = 46.0f;
constexpr float kSpaceAfterServer = 8.0f;
// Puts the next button in the middle of the column.
void centre_next_button() {
    // A column 72 wide leaves 26 spare and shifts the button by 13. In a column narrower than the
    // button the cursor stays put instead of moving out to the left.
    const float spare = ImGui::GetContentRegionAvail().x - kButtonSize;
    if (spare > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + spare * 0.5f);
}

// The channel is cleared together with the server, so none stays selected behind the friends view.
void go_home(ClientApp& app) {
    app.selected_server_id.reset();
    app.selected_channel_id.reset();
    app.view = MainView::Friends;
    app.inspector = InspectorMode::None;
}

void go_discover(ClientApp& app) {
    app.selected_server_id.reset();
    app.selected_channel_id.reset();
    app.view = MainView::Discover;
    app.inspector = InspectorMode::None;
    // Requested on each click, also when discovery is already the current view.
    start_job(app, JobRequest::Discover{app.prefs.session_token});
}

// A rail button of ours: fixed id, caption and hover text; true when clicked.
bool fixed_rail_button(const char* id, std::string_view caption, bool selected, Rgba selected_fill, Rgba fill,
                       std::string_view hover) {
    centre_next_button();
    ImGui::PushID(id);
    const RailButtonResponse response = draw_rail_button(caption, selected, selected_fill, fill, 0);
    ImGui::PopID();
    hover_text(hover);
    return response.clicked;
}

void draw_server_button(ClientApp& app, std::size_t index, Rgba bg_card, Rgba accent) {
    const HalvicServer& server = app.servers[index];
    const bool selected = server_button_selected(app, server.id);
    centre_next_button();
    // The index serves as the id, so servers with equal names do not collide.
    ImGui::PushID(static_cast<int>(index));
    const RailButtonResponse response =
        draw_rail_button(initials_of(server.name), selected, accent, parse_hex_color(server.banner_color, bg_card),
                         server_unread_sum(server));
    ImGui::PopID();
    hover_text(server.name);
    // Taken before the click: select_server does not change the list, but the id must
    // not be a reference into it while the selection changes.
    if (response.clicked) select_server(app, std::string(server.id));
    // Part of every row, the last included: the clipper takes all rows to be as high as the first
    // one it measures, so a row without this space would shift the ones after it.
    add_space(kSpaceAfterServer);
}

void draw_server_list(ClientApp& app, Rgba bg_card, Rgba accent) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(app.servers.size()));
    while (clipper.Step()) {
        // Begin took the count once, while a click inside the loop can run select_server. Reading
        // the size again for each row keeps the index within the list.
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd && static_cast<std::size_t>(i) < app.servers.size();
             ++i) {
            draw_server_button(app, static_cast<std::size_t>(i), bg_card, accent);
        }
    }
    clipper.End();
    // The clipper leaves the cursor below the last row, drawn or not, so "+" follows the whole
    // list and scrolls with it.
    if (fixed_rail_button("rail_add_server", "+", false, bg_card, bg_card, "Server erstellen oder beitreten")) {
        app.server_window_open = true;
    }
}

}  // namespace

// Clicks change the app state at once, in drawing order: buttons further down already see the new
// selection in this frame, those above it in the next.
void draw_server_rail(ClientApp& app, const ThemePalette& palette) {
    const Rgba bg_card = palette.bg_card;
    const Rgba accent = palette.accent;

    if (fixed_rail_button("rail_home", "HL", home_button_selected(app), accent, bg_card, "Direktnachrichten & Freunde")) {
        go_home(app);
    }

    add_space(6);
    if (fixed_rail_button("rail_discover", "\xE2\x97\x8E", discover_button_selected(app), accent, bg_card,
                          "Server entdecken")) {
        go_discover(app);
    }

    add_space(8);
    ImGui::Separator();
    add_space(8);

    // Home and discovery are drawn before this and so stay in place while the servers scroll.
    begin_scroll_area("rail_servers_scroll", {});
    draw_server_list(app, bg_card, accent);
    end_scroll_area();
}

}  // namespace halvic
