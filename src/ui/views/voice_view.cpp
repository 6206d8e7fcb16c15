/*
 * Draws the voice room and the banner of a ringing call anew each frame from the ClientApp, and
 * turns clicks into voice actions or changes of its fields. The room view runs header, participant
 * grid and controls in that order; voice_view_rules decides the join button, state texts and
 * outlines. Header and banner share one pattern: text from the left, cursor back to the start,
 * then buttons from the right edge. Since actions can change the app in mid-frame, the entry
 * functions first copy the ids and lists they go on using.
 */
#include "ui/views/voice_view.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions.h"
#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"
#include "ui/views/voice_view_rules.h"

namespace halvic {

namespace {

constexpr float kCellWidth = 170.0f;
constexpr float kCellHeight = 110.0f;
constexpr float kGridSpacing = 14.0f;
// The frames' inner margins right of their content (the content region reaches the
// edge of the area, so right-to-left rows start this far in from it).
constexpr float kBannerMarginX = 16.0f;

void draw_voice_join_button(ClientApp& app, const std::string& room_id, const ThemePalette& palette,
                            const ImVec2& size) {
    if (voice_join_button(app, room_id) == VoiceJoinButton::Leave) {
        if (filled_button("Verbindung trennen##voice_room_join", {size, palette.danger, kWidgetWhite, 0})) {
            leave_voice(app);
        }
        // The choice was made before the click; going on after leaving would draw the join button
        // as well in the same frame.
        return;
    }
    // A view without a room (after signing out, say) has nothing to join.
    if (filled_button("Sprachraum betreten##voice_room_join", {size, palette.success, kWidgetWhite, 0}) &&
        !room_id.empty()) {
        join_voice(app, room_id);
    }
}

void draw_voice_room_header(ClientApp& app, std::string_view title, const std::string& room_id,
                            const ThemePalette& palette) {
    std::string heading = "\xF0\x9F\x94\x8A ";  // "🔊 "
    heading += title;
    const float title_height = line_height(18.0f);
    // The title's space depends on the button's width, so the label is chosen and measured before
    // either is drawn. It has to stay the same text as in draw_voice_join_button, or the size
    // would not fit.
    const char* button =
        voice_join_button(app, room_id) == VoiceJoinButton::Leave ? "Verbindung trennen" : "Sprachraum betreten";
    const ImVec2 size = button_size(button);
    const float height = std::max(title_height, size.y);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - title_height) * 0.5f));
    // One line that ends short of the button.
    one_line_label(heading, right - size.x - ImGui::GetStyle().ItemSpacing.x - start.x, {18.0f, palette.text, true});
    ImGui::SetCursorScreenPos(start);
    RightToLeftRow row(right, height);
    row.place(size);
    draw_voice_join_button(app, room_id, palette, size);
    row.finish();
}

// One line centred in the cell's width, cut to it.
void centred_label(std::string_view text, const LabelStyle& style, float cell_left) {
    // Measured with the cell as its limit: a text 100 wide starts at (170 - 100) / 2 = 35, one
    // that fills the cell at its left edge.
    const float width = one_line_label_size(text, kCellWidth, style.points).x;
    ImGui::SetCursorScreenPos(
        ImVec2(cell_left + std::max(0.0f, (kCellWidth - width) * 0.5f), ImGui::GetCursorScreenPos().y));
    one_line_label(text, kCellWidth, style);
}

void draw_participant_cell(const HalvicVoiceParticipant& participant, const ThemePalette& palette) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + (kCellWidth - 52.0f) * 0.5f, start.y));
    paint_avatar(participant.display_name, participant.banner_color, 52.0f, palette.accent, std::nullopt);
    add_space(8);
    centred_label(participant.display_name, {14.0f, palette.text, true}, start.x);
    centred_label(participant_state_text(participant), {11.5f, palette.text_muted}, start.x);
    // At least the cell's size.
    const float bottom = std::max(ImGui::GetItemRectMax().y, start.y + kCellHeight);
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    // An empty item makes ImGui count the moved cursor into the content's bounds; moving the
    // cursor alone does not enlarge them.
    ImGui::Dummy(ImVec2(kCellWidth, 0));
}

// The outline follows `speaking` alone, while the state text checks deafened and muted first:
// someone both muted and speaking gets the success colour and the text "Stumm".
void draw_participant_cell_frame(const HalvicVoiceParticipant& participant, const ThemePalette& palette) {
    const CellOutline outline = participant_cell_outline(participant);
    begin_frame({palette.bg_card, outline.width, outline.success ? palette.success : palette.divider, 12.0f,
                 Margin::symmetric(20, 18)},
                kCellWidth);
    draw_participant_cell(participant, palette);
    end_frame();
}

void draw_participant_grid(const std::vector<HalvicVoiceParticipant>& participants, const ThemePalette& palette) {
    ImGui::PushID("voice_participants_grid");
    const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
    for (std::size_t i = 0; i < participants.size(); ++i) {
        // Three frames to a row: indexes 0 to 2 share the first and index 3 starts the second, so
        // seven people give rows of 3, 3 and 1.
        if (i % 3 != 0) {
            ImGui::SameLine(0, kGridSpacing);
        } else if (i > 0) {
            // ImGui has already moved down by its item spacing, so only the rest is added: 10 with
            // a spacing of 4.
            add_space(kGridSpacing - spacing_y);
        }
        ImGui::PushID(static_cast<int>(i));
        draw_participant_cell_frame(participants[i], palette);
        ImGui::PopID();
    }
    ImGui::PopID();
}

void draw_voice_controls(ClientApp& app) {
    // ImGui builds the id from "###" onwards, so the button keeps its id while its text changes
    // with the state.
    if (ImGui::Button(app.muted ? "Mikrofon aktivieren###voice_mute" : "Stummschalten###voice_mute")) toggle_mute(app);
    ImGui::SameLine();
    if (ImGui::Button(app.deafened ? "Audio aktivieren###voice_deafen" : "Audio aus###voice_deafen")) {
        toggle_deafen(app);
    }
    ImGui::SameLine();
    if (ImGui::Button("Signalton senden")) send_voice_cue(app);
}

void draw_call_banner_buttons(ClientApp& app, const std::string& call_id, const ThemePalette& palette, float right,
                              float height) {
    RightToLeftRow row(right, height);
    row.place(button_size("Ablehnen"));
    // Clicks are only noted here and acted on after row.finish(), so the row is laid out
    // completely before the app changes.
    const bool decline = ImGui::Button("Ablehnen##call_decline");
    const ImVec2 accept_size = button_size("Annehmen");
    row.place(accept_size);
    const bool accept = filled_button("Annehmen##call_accept", {accept_size, palette.success, kWidgetWhite, 0});
    row.finish();
    if (decline) app.incoming_call_id.reset();
    if (accept) {
        // The call's id serves as the room's id, so the voice view opens on the room being joined.
        app.selected_channel_id = call_id;
        app.view = MainView::Voice;
        join_voice(app, call_id);
    }
}

void draw_call_banner(ClientApp& app, const std::string& call_id, const ThemePalette& palette) {
    const float text_height = line_height();
    const float height = std::max(text_height, ImGui::GetFrameHeight());
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x - kBannerMarginX;
    // One spacing lies between the buttons, the other between them and the text: with buttons 80
    // and 90 wide and a spacing of 8, 186 is kept free.
    const float buttons = button_size("Ablehnen").x + button_size("Annehmen").x + 2 * ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - text_height) * 0.5f));
    // The caller's name is one line short of the buttons.
    one_line_label(app.call_text, right - buttons - start.x, {0, palette.text, true});
    ImGui::SetCursorScreenPos(start);
    draw_call_banner_buttons(app, call_id, palette, right, height);
}

}  // namespace

void draw_voice_room_view(ClientApp& app, const ThemePalette& palette) {
    const std::string room_id = app.selected_channel_id.value_or(std::string());
    const auto room = app.voice_rooms.find(room_id);
    // Copied for the frame: the controls' actions may change the table.
    const std::vector<HalvicVoiceParticipant> participants =
        room == app.voice_rooms.end() ? std::vector<HalvicVoiceParticipant>() : room->second;
    // voice_room_title returns a view into a channel's or conversation's name; the copy stays
    // valid if a click changes those lists.
    const std::string title(voice_room_title(app, room_id));

    // The central area gives the view its margins.
    draw_voice_room_header(app, title, room_id, palette);
    add_space(20);
    draw_participant_grid(participants, palette);
    add_space(24);
    draw_voice_controls(app);
}

void draw_call_banner_frame(ClientApp& app, const ThemePalette& palette) {
    if (!app.incoming_call_id) return;
    // A copy, since declining resets the optional while the banner's functions still hold a
    // reference to this id.
    const std::string call_id = *app.incoming_call_id;
    begin_frame({call_banner_fill(palette.accent, palette.bg_main), 0, {}, 0, Margin::symmetric(kBannerMarginX, 8)},
                ImGui::GetContentRegionAvail().x - 2 * kBannerMarginX);
    draw_call_banner(app, call_id, palette);
    end_frame();
}

}  // namespace halvic
