// The right inspector: the members of the selected server, the pinned messages of the
// open channel, or a search field with the messages found.
#include <string>
#include <vector>

#include "app/actions.h"
#include "imgui.h"
#include "records/user.h"
#include "ui/layout.h"
#include "ui/view_parts.h"
#include "ui/views.h"
#include "ui/widgets.h"

namespace halvic {

namespace {

constexpr float kHeadingPoints = 13.5f;
constexpr float kMemberAvatar = 28.0f;

void heading(std::string_view text, const ThemePalette& palette) { label(text, {kHeadingPoints, palette.text, true}); }

void draw_member_text(const HalvicUser& member, const ThemePalette& palette) {
    label(pick_display_name(member), {13.0f, palette.text});
    // The status line is left out when unset or empty, so rows differ in height; draw_member_row
    // therefore measures the finished group.
    if (member.custom_status && !member.custom_status->empty()) {
        label(*member.custom_status, {11.0f, palette.text_muted});
    }
}

void draw_member_row(ClientApp& app, const HalvicUser& member, const ThemePalette& palette) {
    paint_avatar(pick_display_name(member), member.banner_color, kMemberAvatar, palette.accent, is_user_online(member));
    ImGui::SameLine();
    // The group turns name and status into one item, whose rectangle is read after EndGroup and
    // covered with the click area.
    ImGui::BeginGroup();
    draw_member_text(member, palette);
    ImGui::EndGroup();
    // The text block senses the click; the avatar does not.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    // At least one unit each way, because the toolkit asserts on an invisible button of zero size.
    // The id is the same in every row; the PushID in draw_member_list keeps the rows apart.
    const bool clicked = click_area("##member_row", ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
    // Back to where the group left the cursor, so the overlaid click area does not shift the next
    // row.
    ImGui::SetCursorScreenPos(after);
    if (!clicked) return;
    // With no app.user set there is nothing to compare, and the click goes on to the request.
    if (app.user && app.user->id == member.id) return;  // the own row opens nothing
    start_job(app, JobRequest::OpenDm{member.id, app.prefs.session_token, app.prefs.csrf_token});
}

void draw_member_list(ClientApp& app, const ThemePalette& palette) {
    heading("Mitglieder (" + std::to_string(app.members.size()) + ")", palette);
    add_space(8.0f);
    begin_scroll_area("members_scroll", {});
    // The loop walks a copy. A row hands app to start_job, and a change to app.members there must
    // not pull the list away from under the row being drawn.
    const std::vector<HalvicUser> members = app.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Rows are told apart by position, so two members with equal names or ids still get
        // separate widgets.
        ImGui::PushID(static_cast<int>(i));
        draw_member_row(app, members[i], palette);
        ImGui::PopID();
        add_space(6.0f);
    }
    end_scroll_area();
}

// MessageCard: the author's name and the text, wrapped to the card.
void draw_message_card(const HalvicMessage& message, Rgba name_colour, Rgba text_colour, float width) {
    label(pick_display_name(message.author), {12.0f, name_colour, true});
    label(message.content, {12.5f, text_colour, false, width});
}

void draw_card(const HalvicMessage& message, const ThemePalette& palette) {
    constexpr float kMargin = 8.0f;
    // The margins are taken off here and added again by begin_frame and end_frame: 224 available
    // gives 208 for the text and a card 224 wide. The lower bound of 1 matters to label, where a
    // wrap width of 0 means the window's edge and a negative one means no wrapping.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2 * kMargin);
    begin_frame({palette.bg_card, 0, {}, 8.0f, Margin::symmetric(kMargin, kMargin)}, width);
    draw_message_card(message, palette.accent, palette.text, width);
    end_frame();
}

// Pins and search results share this list. An empty vector draws nothing, so a caller that wants a
// notice writes it itself, as draw_pins_list does.
void draw_message_cards(const std::vector<HalvicMessage>& messages, const ThemePalette& palette) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        draw_card(messages[i], palette);
        ImGui::PopID();
        add_space(6.0f);
    }
}

void draw_pins_list(ClientApp& app, const ThemePalette& palette) {
    heading("Angepinnt", palette);
    add_space(8.0f);
    begin_scroll_area("pins_scroll", {});
    if (app.pins.empty()) {
        label("Keine angepinnten Nachrichten.", {12.5f, palette.text_muted});
    } else {
        draw_message_cards(app.pins, palette);
    }
    end_scroll_area();
}

void draw_search_results(ClientApp& app, const ThemePalette& palette) {
    heading("Suche", palette);
    add_space(6.0f);
    TextFieldOptions options = default_field("Suchbegriff...");
    options.take_focus = take_focus_request(app, FocusTarget::SearchQuery);
    // The field edits app.search_query in place. When Escape restores the old text, changed is
    // false and no search starts.
    const TextFieldResponse field = text_field("##search_query", app.search_query, options);
    if (field.changed) {
        // One search per change; the job trims the query, and only the newest answer shows.
        start_search(app, app.search_query, app.selected_server_id, app.selected_channel_id);
    }
    add_space(8.0f);
    begin_scroll_area("search_scroll", {});
    draw_message_cards(app.search_results, palette);
    end_scroll_area();
}

}  // namespace

// None can still arrive here: draw_main_layout fixes the rectangles first, and a panel drawn
// before this one may close the inspector in the same frame. The panel then stays empty for that
// frame.
void draw_right_inspector(ClientApp& app, const ThemePalette& palette) {
    switch (app.inspector) {
    case InspectorMode::Members: draw_member_list(app, palette); break;
    case InspectorMode::Pins: draw_pins_list(app, palette); break;
    case InspectorMode::Search: draw_search_results(app, palette); break;
    case InspectorMode::None: break;
    }
}

}  // namespace halvic
