#include "ui/views/inspector.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/actions.h"
#include "imgui.h"
#include "records/user.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

constexpr float kHeadingPoints = 13.5f;
constexpr float kMemberAvatar = 28.0f;
constexpr float kMemberNamePoints = 13.0f;
constexpr float kMemberStatusPoints = 11.0f;
constexpr float kMemberGap = 6.0f;

void heading(std::string_view text, const ThemePalette& palette) { label(text, {kHeadingPoints, palette.text, true}); }

bool has_status_note(const HalvicUser& member) { return member.custom_status && !member.custom_status->empty(); }

// The height of the text block: the name, and the note below it. From the sizes in
// points, which the lines have once their fonts are baked, so that rows keep their places
// from the first frame on.
float member_text_height(bool with_note) {
    return with_note ? kMemberNamePoints + ImGui::GetStyle().ItemSpacing.y + kMemberStatusPoints : kMemberNamePoints;
}

// Every row is as tall as one with a status note, so that a row's place follows from its
// index and only the rows in view are laid out.
float member_row_height() { return std::ceil(std::max(kMemberAvatar, member_text_height(true))); }

void draw_member_text(const HalvicUser& member, const ThemePalette& palette, float width) {
    one_line_label(pick_display_name(member), width, {kMemberNamePoints, palette.text});
    if (has_status_note(member)) one_line_label(*member.custom_status, width, {kMemberStatusPoints, palette.text_muted});
}

// The avatar and the text block, both centred in the row's height.
void draw_member_row(ClientApp& app, const HalvicUser& member, const ThemePalette& palette, float row_height) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::floor((row_height - kMemberAvatar) * 0.5f)));
    paint_avatar(pick_display_name(member), member.banner_color, kMemberAvatar, palette.accent, is_user_online(member));
    const float text_left = start.x + kMemberAvatar + style.ItemSpacing.x;
    const float lines = member_text_height(has_status_note(member));
    ImGui::SetCursorScreenPos(ImVec2(text_left, start.y + std::floor((row_height - lines) * 0.5f)));
    ImGui::BeginGroup();
    draw_member_text(member, palette, std::max(1.0f, start.x + width - text_left));
    ImGui::EndGroup();
    // The text block senses the click; the avatar does not.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::SetCursorScreenPos(min);
    const bool clicked = click_area("##member_row", ImVec2(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y)));
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, row_height));
    if (!clicked) return;
    if (app.user && app.user->id == member.id) return;  // the own row opens nothing
    start_job(app, JobRequest::OpenDm{member.id, app.prefs.session_token, app.prefs.csrf_token});
}

// Only the rows inside the scroll area's view are laid out, read from the list in place;
// the rest is the list's height for the scroll bar.
void draw_member_list(ClientApp& app, const ThemePalette& palette) {
    heading("Mitglieder (" + std::to_string(app.members.size()) + ")", palette);
    add_space(8.0f);
    begin_scroll_area("members_scroll", {});
    const float row_height = member_row_height();
    const float pitch = row_height + ImGui::GetStyle().ItemSpacing.y + kMemberGap;
    const std::size_t count = app.members.size();
    const float top = ImGui::GetCursorPosY();
    const float view_min = ImGui::GetScrollY() - top;
    const float view_max = view_min + ImGui::GetWindowHeight();
    const auto row_at = [&](float y) {
        return static_cast<std::size_t>(std::clamp(y / pitch, 0.0f, static_cast<float>(count)));
    };
    const std::size_t last = std::min(count, row_at(view_max) + 1);
    for (std::size_t i = row_at(view_min); i < last; ++i) {
        ImGui::SetCursorPosY(top + static_cast<float>(i) * pitch);
        ImGui::PushID(static_cast<int>(i));
        // Nothing a row starts changes the list, so the row reads it in place.
        draw_member_row(app, app.members[i], palette, row_height);
        ImGui::PopID();
    }
    ImGui::SetCursorPosY(top + static_cast<float>(count) * pitch - kMemberGap - ImGui::GetStyle().ItemSpacing.y);
    ImGui::Dummy(ImVec2(0, 0));
    end_scroll_area();
}

// MessageCard: the author's name and the text, wrapped to the card.
void draw_message_card(const HalvicMessage& message, Rgba name_colour, Rgba text_colour, float width) {
    one_line_label(pick_display_name(message.author), width, {12.0f, name_colour, true});
    label(message.content, {12.5f, text_colour, false, width});
}

void draw_card(const HalvicMessage& message, const ThemePalette& palette) {
    constexpr float kMargin = 8.0f;
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2 * kMargin);
    begin_frame({palette.bg_card, 0, {}, 8.0f, Margin::symmetric(kMargin, kMargin)}, width);
    draw_message_card(message, palette.accent, palette.text, width);
    end_frame();
}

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

void draw_right_inspector(ClientApp& app, const ThemePalette& palette) {
    switch (app.inspector) {
    case InspectorMode::Members: draw_member_list(app, palette); break;
    case InspectorMode::Pins: draw_pins_list(app, palette); break;
    case InspectorMode::Search: draw_search_results(app, palette); break;
    case InspectorMode::None: break;
    }
}

}  // namespace halvic
