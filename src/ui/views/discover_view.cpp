/*
 * Draws a heading and a scrolling list with one card per entry of app.discover_servers. A card is
 * filled from both ends: avatar and texts from the left, then the action from the right, in a row
 * whose height is known only once the left part is drawn. Membership decides the action: opening
 * selects the server directly, joining starts a job.
 */
#include "ui/views/discover_view.h"

#include <string>
#include <vector>

#include "app/actions.h"
#include "imgui.h"
#include "records/channel.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

constexpr float kCardAvatar = 42.0f;

void draw_discover_card_text(const HalvicDiscoverServer& server, const ThemePalette& palette, float width) {
    // Grouped so that draw_discover_card can read the bottom of all lines together as one item.
    ImGui::BeginGroup();
    one_line_label(server.name, width, {15.0f, palette.text, true});
    if (server.description && !server.description->empty()) {
        one_line_label(*server.description, width, {12.5f, palette.text_muted});
    }
    one_line_label(std::to_string(shown_member_count(server)) + " Mitglieder", width, {11.5f, palette.text_muted});
    ImGui::EndGroup();
}

const char* discover_action_caption(const HalvicDiscoverServer& server) {
    // An unset is_member counts as not being a member. These captions are what the width is
    // measured from, so they must match the visible part of the button labels in
    // draw_discover_action.
    return server.is_member.value_or(false) ? "Öffnen" : "Beitreten";
}

void draw_discover_action(ClientApp& app, const HalvicDiscoverServer& server, RightToLeftRow& row,
                          const ThemePalette& palette) {
    row.place(button_size(discover_action_caption(server)));
    if (server.is_member.value_or(false)) {
        if (ImGui::Button("Öffnen##discover_open")) select_server(app, server.id);
        return;
    }
    if (filled_button("Beitreten##discover_join", {ImVec2(0, 0), palette.accent, kWidgetWhite, 0})) {
        start_job(app, JobRequest::JoinPublic{server.id, app.prefs.session_token, app.prefs.csrf_token});
    }
}

// `width`: the width inside the card's margins.
void draw_discover_card(ClientApp& app, const HalvicDiscoverServer& server, const ThemePalette& palette, float width) {
    const EndAlignedRow layout(width);
    paint_avatar(server.name, server.banner_color, kCardAvatar, palette.accent, std::nullopt);
    // Read before the texts are drawn, because GetItemRectMax always refers to the last item.
    const float avatar_bottom = ImGui::GetItemRectMax().y;
    ImGui::SameLine();
    // The texts end short of the action.
    const float text_width = layout.start().x + width - button_size(discover_action_caption(server)).x -
                             ImGui::GetStyle().ItemSpacing.x - ImGui::GetCursorScreenPos().x;
    // In a card 500 wide with a button of 80 and a spacing of 8, the texts start 42 + 8 = 50 in
    // and get 500 - 80 - 8 - 50 = 362.
    draw_discover_card_text(server, palette, text_width);
    const float bottom = std::max(avatar_bottom, ImGui::GetItemRectMax().y);
    RightToLeftRow row = layout.right(bottom - layout.start().y);
    draw_discover_action(app, server, row, palette);
    row.finish();
}

void draw_discover_list(ClientApp& app, const ThemePalette& palette) {
    // A copy: "Öffnen" selects a server while the list is drawn.
    const std::vector<HalvicDiscoverServer> servers = app.discover_servers;
    constexpr Margin kCardMargin{16, 16, 12, 12};
    for (std::size_t i = 0; i < servers.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The frame is given its inner width: 600 available less margins of 16 + 16 leaves 568.
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - kCardMargin.left - kCardMargin.right);
        begin_frame({palette.bg_card, 0, {}, 10.0f, kCardMargin}, width);
        draw_discover_card(app, servers[i], palette, width);
        end_frame();
        ImGui::PopID();
        add_space(10.0f);
    }
}

}  // namespace

void draw_discover_view(ClientApp& app, const ThemePalette& palette) {
    label("Öffentliche Server", {17.0f, palette.text, true});
    add_space(12.0f);
    begin_scroll_area("discover_scroll", {});
    draw_discover_list(app, palette);
    end_scroll_area();
}

}  // namespace halvic
