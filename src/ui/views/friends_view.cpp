/*
 * Draws the friends view in two parts joined by app.friends_tab: the header's tab row writes it,
 * and the body reads it to choose between the add-friend form and the list. The list is filtered
 * anew in each frame by friends_in_tab, and each entry becomes a card. For a card,
 * friend_row_offer picks between answering a request, writing a message and a plain label;
 * friend_actions_width and draw_friend_actions both switch on it and have to agree. The buttons
 * leave app.friends alone here and start jobs instead.
 */
#include "ui/views/friends_view.h"

#include <array>
#include <string>

#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

struct TabLabel {
    FriendsTab tab;
    const char* label;
};
// The order here is the order on screen. Add has to stay last, because draw_friends_header ends
// the row after it. The part of a label from "##" on belongs to the ImGui id and is not shown.
constexpr std::array<TabLabel, 4> kTabs{{
    {FriendsTab::Online, "Online##friends_tab_online"},
    {FriendsTab::All, "Alle##friends_tab_all"},
    {FriendsTab::Requests, "Anfragen##friends_tab_requests"},
    {FriendsTab::Add, "Hinzufügen##friends_tab_add"},
}};

constexpr float kFriendAvatar = 36.0f;

void draw_add_friend_form(ClientApp& app, const ThemePalette& palette) {
    // 300 x 34 points: the margins make up the height the text leaves.
    const ImVec2 margin(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (34.0f - ImGui::GetFontSize()) * 0.5f));
    // With a font size of 14, (34 - 14) / 2 = 10 points go above and below the text, which makes
    // the field as high as the button beside it.
    text_field("##friend_username", app.friend_username, TextFieldOptions(300.0f, margin, false, "Benutzername"));
    ImGui::SameLine();
    const float width = std::max(120.0f, button_size("Anfrage senden").x);
    // Enter in the field does not send; only the button does, whatever the field holds.
    if (filled_button("Anfrage senden", {ImVec2(width, 34.0f), palette.accent, kWidgetWhite, 0})) {
        // The field is emptied at the click, without waiting for the job's answer, and the name
        // moves into the request.
        std::string username = std::exchange(app.friend_username, std::string());
        start_job(app, JobRequest::AddFriend{std::move(username), app.prefs.session_token, app.prefs.csrf_token});
    }
}

void draw_friend_handle(std::string_view shown_name, std::string_view username, const ThemePalette& palette,
                        float width) {
    ImGui::BeginGroup();
    one_line_label(shown_name, width, {14.0f, palette.text, true});
    one_line_label("@" + std::string(username), width, {12.0f, palette.text_muted});
    ImGui::EndGroup();
}

// How far the actions reach left of the row's right edge, with a spacing before them.
float friend_actions_width(const HalvicFriend& entry) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Each case counts the items draw_friend_actions places, with one spacing each. Buttons 80 and
    // 85 wide with a spacing of 8 keep 80 + 85 + 16 = 181 free. A changed caption or font size
    // there has to be changed here too.
    switch (friend_row_offer(entry)) {
    case FriendRowOffer::Answer: return button_size("Ablehnen").x + button_size("Annehmen").x + 2 * spacing;
    case FriendRowOffer::Message: return button_size("Nachricht").x + spacing;
    case FriendRowOffer::PendingLabel: return label_size("Ausstehend", 12.0f).x + spacing;
    }
    // Reached only by a value outside the three cases above.
    return 0;
}

void draw_friend_actions(ClientApp& app, const HalvicFriend& entry, RightToLeftRow& row, const ThemePalette& palette) {
    switch (friend_row_offer(entry)) {
    case FriendRowOffer::Answer: {
        // The row fills from the right, so the button placed first stands at the right edge and
        // "Annehmen" to its left.
        row.place(button_size("Ablehnen"));
        if (ImGui::Button("Ablehnen")) {
            start_job(app, JobRequest::RespondFriend{entry.id, "decline", app.prefs.session_token, app.prefs.csrf_token});
        }
        row.place(button_size("Annehmen"));
        if (filled_button("Annehmen", {ImVec2(0, 0), palette.success, kWidgetWhite, 0})) {
            start_job(app, JobRequest::RespondFriend{entry.id, "accept", app.prefs.session_token, app.prefs.csrf_token});
        }
        break;
    }
    case FriendRowOffer::Message:
        row.place(button_size("Nachricht"));
        if (ImGui::Button("Nachricht")) {
            start_job(app, JobRequest::OpenDm{entry.id, app.prefs.session_token, app.prefs.csrf_token});
        }
        break;
    case FriendRowOffer::PendingLabel:
        row.place(label_size("Ausstehend", 12.0f));
        label("Ausstehend", {12.0f, palette.text_muted});
        break;
    }
}

// `width`: the width inside the card's margins.
void draw_friend_row(ClientApp& app, const HalvicFriend& entry, const ThemePalette& palette, float width) {
    const EndAlignedRow layout(width);
    const std::string_view shown = friend_shown_name(entry);
    paint_avatar(shown, entry.banner_color, kFriendAvatar, palette.accent, is_friend_online(entry));
    // Has to be taken before the name and handle become the last item.
    const float avatar_bottom = ImGui::GetItemRectMax().y;
    ImGui::SameLine();
    // The name and handle end short of the actions.
    const float text_width = layout.start().x + width - friend_actions_width(entry) - ImGui::GetCursorScreenPos().x;
    draw_friend_handle(shown, entry.username, palette, text_width);
    // The lower of the two bottoms sets the row's height, so the actions are laid out against
    // whichever is taller, the avatar or the two text lines.
    const float bottom = std::max(avatar_bottom, ImGui::GetItemRectMax().y);
    RightToLeftRow row = layout.right(bottom - layout.start().y);
    draw_friend_actions(app, entry, row, palette);
    row.finish();
}

void draw_friends_list(ClientApp& app, const ThemePalette& palette) {
    // The loop works on its own copies, so it does not depend on app.friends staying the same
    // while a row's button starts a job.
    const std::vector<HalvicFriend> entries = friends_in_tab(app.friends, app.friends_tab);
    if (entries.empty()) {
        // Shown whenever the tab admits no entry, even if app.friends has some.
        label("Keine Einträge in dieser Ansicht.", {0, palette.text_muted});
        return;
    }
    constexpr Margin kCardMargin{14, 14, 10, 10};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Rows repeat the same button labels, so the index is what gives each button its own id.
        ImGui::PushID(static_cast<int>(i));
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - kCardMargin.left - kCardMargin.right);
        begin_frame({palette.bg_card, 0, {}, 10.0f, kCardMargin}, width);
        draw_friend_row(app, entries[i], palette, width);
        end_frame();
        ImGui::PopID();
        add_space(8.0f);
    }
}

}  // namespace

std::vector<HalvicFriend> friends_in_tab(const std::vector<HalvicFriend>& friends, FriendsTab tab) {
    std::vector<HalvicFriend> out;
    for (const HalvicFriend& entry : friends) {
        if (is_listed_in_tab(entry, tab)) out.push_back(entry);
    }
    return out;
}

void draw_friends_header(ClientApp& app, const ThemePalette& palette) {
    label("Freunde", {16.0f, palette.text, true});
    continue_row(16.0f);
    for (const TabLabel& tab : kTabs) {
        // Measures only the visible part: "Alle##friends_tab_all" is measured as "Alle". Without a
        // "##", find gives npos and the whole label counts.
        const ImVec2 size = label_size(std::string_view(tab.label).substr(0, std::string_view(tab.label).find("##")));
        // A click takes effect within the loop, so tabs already drawn keep their old highlight
        // until the next frame.
        if (selectable(tab.label, app.friends_tab == tab.tab, 0, size)) app.friends_tab = tab.tab;
        if (tab.tab != FriendsTab::Add) ImGui::SameLine();
    }
}

void draw_friends_body(ClientApp& app, const ThemePalette& palette) {
    // The form needs neither the filter nor the scroll area, so this tab returns before both.
    if (app.friends_tab == FriendsTab::Add) {
        label("Freund per Benutzername hinzufügen", {14.0f, palette.text, true});
        add_space(8.0f);
        draw_add_friend_form(app, palette);
        return;
    }
    begin_scroll_area("friends_list_scroll", {});
    draw_friends_list(app, palette);
    end_scroll_area();
}

}  // namespace halvic
