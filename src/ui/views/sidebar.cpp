// Rows are placed from a table of offsets built each frame into reused buffers, and only
// the rows inside the scroll area's view are laid out.
#include "ui/views/sidebar.h"

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions.h"
#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"
#include "ui/views/sidebar_rows.h"

namespace halvic {

namespace {

constexpr float kChannelRowHeight = 29.0f;
constexpr float kDmRowHeight = 34.0f;
constexpr float kRowMarginX = 8.0f;
constexpr float kRowMarginY = 1.0f;
constexpr float kHeadingPoints = 10.5f;
constexpr float kMemberPoints = 11.5f;
constexpr const char* kMenuButton = "\xE2\x8B\xAF##server_menu";  // "⋯"
constexpr float kMenuItemWidth = 200.0f;
// The inner margins right of the frames' content: the content region of a frame still
// reaches the panel's edge, so rows that run right to left start this far in from it.
constexpr float kHeaderMarginX = 14.0f;
constexpr float kVoicePodMarginX = 12.0f;
constexpr float kUserPodMarginX = 10.0f;

// Buffers the list keeps between frames, so that a frame allocates nothing once warm.
struct ListBuffers {
    std::vector<ChannelListRow> rows;
    std::vector<float> offsets;  // top of each row from the list's top, and the end
    std::string text;
    std::string line;  // the text as drawn on one line
};
ListBuffers& list_buffers() {
    static ListBuffers buffers;
    return buffers;
}

// Where a text sits in a row: from its left edge, or centred.
enum class RowText { Left, Centred };

// A text drawn at the vertical centre of the last item, on one line inside its insets;
// the last `keep_tail` bytes (the unread count) stay whole when the name is cut.
void paint_text_in_last_item(std::string_view text, RowText place, std::size_t keep_tail) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float height = ImGui::GetTextLineHeight();
    const float inset = ImGui::GetStyle().FramePadding.x;
    const std::string_view line = fit_one_line(text, max.x - min.x - 2 * inset, list_buffers().line, keep_tail);
    float x = min.x + inset;
    if (place == RowText::Centred) {
        const float width = ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
        x = std::max(x, (min.x + max.x - width) * 0.5f);
    }
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->PushClipRect(min, max, true);
    draw_list->AddText(ImVec2(x, (min.y + max.y - height) * 0.5f), ImGui::GetColorU32(ImGuiCol_Text), line.data(),
                       line.data() + line.size());
    draw_list->PopClipRect();
}

// A selectable row that shows `text` as data; its id is the fixed one, the caller pushes
// the row's own id around it.
bool row_selectable(const char* id, std::string_view text, bool selected, ImVec2 size, RowText place,
                    std::size_t keep_tail) {
    const bool clicked = selectable(id, selected, 0, size);
    paint_text_in_last_item(text, place, keep_tail);
    return clicked;
}

// ---- Header and server menu ----------------------------------------------------------------

void draw_server_menu_items(ClientApp& app, const std::string& server_id, Rgba danger) {
    if (ImGui::Button("Einladungslink kopieren", ImVec2(kMenuItemWidth, 0))) {
        start_job(app, JobRequest::CreateInvite{server_id, app.prefs.session_token, app.prefs.csrf_token});
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Button("Kanal erstellen", ImVec2(kMenuItemWidth, 0))) {
        app.channel_window_open = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(danger));
    const bool leave = ImGui::Button("Server verlassen", ImVec2(kMenuItemWidth, 0));
    ImGui::PopStyleColor();
    if (leave) {
        start_job(app, JobRequest::LeaveServer{server_id, app.prefs.session_token, app.prefs.csrf_token});
        ImGui::CloseCurrentPopup();
    }
}

void draw_sidebar_header(ClientApp& app, const ThemePalette& palette) {
    const HalvicServer* server = find_selected_server(app);
    if (!server) {
        label("Nachrichten", {15.5f, palette.text, true});
        return;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 button_size(label_size("\xE2\x8B\xAF").x + style.FramePadding.x * 2, ImGui::GetFrameHeight());
    const float title_height = line_height(15.5f);
    const float height = std::max(title_height, button_size.y);
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - kHeaderMarginX;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - title_height) * 0.5f));
    // The name ends short of the menu button.
    one_line_label(server->name, right - button_size.x - style.ItemSpacing.x - start.x, {15.5f, palette.text, true});
    ImGui::SetCursorScreenPos(start);
    RightToLeftRow row(right, height);
    row.place(button_size);
    // The id is copied: the menu's actions start jobs while the list stays as it is.
    const std::string server_id = server->id;
    if (begin_menu_button(kMenuButton)) {
        draw_server_menu_items(app, server_id, palette.danger);
        end_menu_button();
    }
    row.finish();
}

// ---- Channel list ----------------------------------------------------------------------------

const std::vector<HalvicVoiceParticipant>* participants_of(const ClientApp& app, const HalvicChannel& channel) {
    if (!is_voice_channel(channel)) return nullptr;
    const auto it = app.voice_rooms.find(channel.id);
    if (it == app.voice_rooms.end() || it->second.empty()) return nullptr;
    return &it->second;
}

struct RowHeights {
    float heading, channel, member;
};

RowHeights row_heights() {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    return {8.0f + line_height(kHeadingPoints) + spacing + 2.0f, kChannelRowHeight + 2 * kRowMarginY + spacing,
            line_height(kMemberPoints) + spacing};
}

void draw_category_header(const HalvicCategory& category, Rgba text_muted) {
    add_space(8);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 10);
    // Upper-cased only as far as it can show.
    const std::string_view start = one_line_start(category.name);
    std::string heading = category_heading(start);
    if (start.size() < category.name.size()) heading += "\xE2\x80\xA6";  // "…"
    one_line_label(heading, ImGui::GetContentRegionAvail().x - kRowMarginX, {kHeadingPoints, text_muted, true});
    add_space(2);
}

void draw_voice_member_line(const HalvicVoiceParticipant& participant, const ThemePalette& palette, std::string& text) {
    text.assign("\xE2\x80\xA2 ");
    text += participant.display_name;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 22);
    one_line_label(text, ImGui::GetContentRegionAvail().x - kRowMarginX,
                   {kMemberPoints, participant.speaking ? palette.success : palette.text_muted});
}

void draw_channel_row(ClientApp& app, const HalvicServer& server, std::size_t channel_index,
                      const ThemePalette& palette, std::string& text) {
    const HalvicChannel& channel = server.channels[channel_index];
    const bool selected = app.selected_channel_id && *app.selected_channel_id == channel.id;
    const auto count = server.unread_by_channel.find(channel.id);
    channel_row_label(channel, count == server.unread_by_channel.end() ? 0 : count->second, selected, text);
    begin_frame({std::nullopt, 0, {}, 0, {kRowMarginX, kRowMarginX, kRowMarginY, kRowMarginY}},
                ImGui::GetContentRegionAvail().x - 2 * kRowMarginX);
    // The count after the name stays whole when the name is cut.
    const std::size_t count_length = text.size() - channel_row_prefix(channel).size() - channel.name.size();
    const bool clicked = row_selectable("##channel_row", text, selected,
                                        ImVec2(ImGui::GetContentRegionAvail().x - kRowMarginX, kChannelRowHeight),
                                        RowText::Centred, count_length);
    end_frame();
    if (const auto* participants = participants_of(app, channel)) {
        for (std::size_t p = 0; p < participants->size(); ++p) {
            ImGui::PushID(static_cast<int>(p));
            draw_voice_member_line((*participants)[p], palette, text);
            ImGui::PopID();
        }
    }
    // Acted on after the row is drawn: the channel is copied, and opening it changes only
    // the counts of the list, never the list itself.
    if (clicked) open_channel(app, channel);
}

void draw_channel_list(ClientApp& app, const HalvicServer& server, const ThemePalette& palette) {
    ListBuffers& buffers = list_buffers();
    channel_list_rows(server, buffers.rows);
    const RowHeights heights = row_heights();
    buffers.offsets.clear();
    float offset = 0;
    for (const ChannelListRow& row : buffers.rows) {
        buffers.offsets.push_back(offset);
        if (row.kind == ChannelListRow::Kind::Category) {
            offset += heights.heading;
        } else {
            offset += heights.channel;
            if (const auto* participants = participants_of(app, server.channels[row.index])) {
                offset += heights.member * static_cast<float>(participants->size());
            }
        }
    }
    buffers.offsets.push_back(offset);

    const float top = ImGui::GetCursorPosY();
    const float view_min = ImGui::GetScrollY() - top;
    const float view_max = view_min + ImGui::GetWindowHeight();
    // The first row that ends inside the view, then rows until one starts below it.
    const auto first = std::upper_bound(buffers.offsets.begin() + 1, buffers.offsets.end(), view_min);
    for (std::size_t i = static_cast<std::size_t>(first - buffers.offsets.begin()) - 1; i < buffers.rows.size(); ++i) {
        if (buffers.offsets[i] > view_max) break;
        const ChannelListRow row = buffers.rows[i];
        ImGui::SetCursorPosY(top + buffers.offsets[i]);
        ImGui::PushID(static_cast<int>(i));
        if (row.kind == ChannelListRow::Kind::Category) {
            draw_category_header(server.categories[row.index], palette.text_muted);
        } else {
            draw_channel_row(app, server, row.index, palette, buffers.text);
        }
        ImGui::PopID();
    }
    // The list's whole height, for the scroll area.
    ImGui::SetCursorPosY(top + offset);
    ImGui::Dummy(ImVec2(0, 0));
}

// ---- Conversation list -----------------------------------------------------------------------

void draw_friends_button(ClientApp& app) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 8);
    const float width = ImGui::GetContentRegionAvail().x - 8;
    // Centred vertically like the channel and conversation rows.
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.0f, 0.5f));
    const bool clicked = selectable("  Freunde##friends_entry", friends_entry_selected(app), 0, ImVec2(width, 32));
    ImGui::PopStyleVar();
    if (clicked) {
        app.selected_server_id.reset();
        app.selected_channel_id.reset();
        app.view = MainView::Friends;
        app.inspector = InspectorMode::None;
    }
}

void draw_dm_list(ClientApp& app, const ThemePalette& palette) {
    draw_friends_button(app);
    add_space(10);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    label("DIREKTNACHRICHTEN", {kHeadingPoints, palette.text_muted, true});
    add_space(4);

    std::string& text = list_buffers().text;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(app.dms.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd && static_cast<std::size_t>(i) < app.dms.size();
             ++i) {
            const HalvicDm& dm = app.dms[static_cast<std::size_t>(i)];
            const bool selected = app.selected_channel_id && *app.selected_channel_id == dm.id;
            dm_row_label(dm, text);
            ImGui::PushID(i);
            begin_frame({std::nullopt, 0, {}, 0, {kRowMarginX, kRowMarginX, kRowMarginY, kRowMarginY}},
                        ImGui::GetContentRegionAvail().x - 2 * kRowMarginX);
            const bool clicked = row_selectable("##dm_row", text, selected,
                                                ImVec2(ImGui::GetContentRegionAvail().x - kRowMarginX, kDmRowHeight),
                                                RowText::Left, text.size() - dm.name.size());
            end_frame();
            ImGui::PopID();
            // open_dm marks the conversation read in place; the list keeps its length.
            if (clicked) open_dm(app, dm);
        }
    }
    clipper.End();
}

void draw_sidebar_list(ClientApp& app, const ThemePalette& palette) {
    add_space(6);
    if (const HalvicServer* server = find_selected_server(app)) {
        draw_channel_list(app, *server, palette);
    } else {
        draw_dm_list(app, palette);
    }
}

// ---- Pods --------------------------------------------------------------------------------------

void draw_voice_pod(ClientApp& app, const ThemePalette& palette) {
    begin_frame({palette.bg_card, 0, {}, 0, Margin::symmetric(kVoicePodMarginX, 8)},
                ImGui::GetContentRegionAvail().x - 2 * kVoicePodMarginX);
    const char* kConnected = "\xE2\x97\x8F Sprachraum verbunden";
    const ImVec2 text_size = label_size(kConnected, 12.0f);
    const ImVec2 leave_size = button_size("Trennen", 11.5f);
    const ImVec2 stage_size(label_size("B\xC3\xBChne").x + ImGui::GetStyle().FramePadding.x * 2,
                            ImGui::GetTextLineHeight());
    const float height = std::max({text_size.y, leave_size.y, stage_size.y});
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x - kVoicePodMarginX;
    // The text keeps to the space left of the two buttons, cut with an ellipsis short of them.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float text_right = right - leave_size.x - spacing - stage_size.x - spacing;
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - text_size.y) * 0.5f));
    one_line_label(kConnected, std::max(0.0f, text_right - start.x), {12.0f, palette.success, true});
    ImGui::SetCursorScreenPos(start);
    RightToLeftRow row(right, height);
    row.place(leave_size);
    bool leave = false;
    {
        FontScope font(11.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(palette.danger));
        leave = ImGui::Button("Trennen##voice_pod_leave");
        ImGui::PopStyleColor();
    }
    row.place(stage_size);
    const bool stage = ImGui::SmallButton("B\xC3\xBChne##voice_pod_stage");
    row.finish();
    end_frame();
    if (stage && app.voice_channel_id) {
        app.selected_channel_id = *app.voice_channel_id;
        app.view = MainView::Voice;
    }
    if (leave) leave_voice(app);
}

// The user pod's three buttons, from the right.
struct UserPodButtons {
    const char* settings;
    const char* deafen;
    const char* mute;
};

UserPodButtons user_pod_buttons(const ClientApp& app) {
    return {"\xE2\x9A\x99##user_pod_settings",  // ⚙
            app.deafened ? "\xF0\x9F\x94\x87##user_pod_deafen" : "\xF0\x9F\x8E\xA7##user_pod_deafen",  // 🔇 / 🎧
            app.muted ? "\xF0\x9F\x9A\xAB##user_pod_mute" : "\xF0\x9F\x8E\x99##user_pod_mute"};    // 🚫 / 🎙
}

ImVec2 pod_button_size(const char* button) {
    return ImVec2(ImGui::CalcTextSize(button, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2,
                  ImGui::GetFrameHeight());
}

// How far the buttons reach left of the row's right edge, with a spacing before the first.
float user_pod_buttons_width(const UserPodButtons& buttons) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    return pod_button_size(buttons.settings).x + pod_button_size(buttons.deafen).x +
           pod_button_size(buttons.mute).x + 3 * spacing;
}

void draw_user_pod_buttons(ClientApp& app, float right, float height) {
    const auto [settings, deafen, mute] = user_pod_buttons(app);
    RightToLeftRow row(right, height);
    row.place(pod_button_size(settings));
    const bool open_settings = ImGui::Button(settings);
    hover_text("Einstellungen");
    row.place(pod_button_size(deafen));
    const bool flip_deafen = ImGui::Button(deafen);
    hover_text("Audio stummschalten");
    row.place(pod_button_size(mute));
    const bool flip_mute = ImGui::Button(mute);
    hover_text("Mikrofon stummschalten");
    row.finish();
    if (open_settings) app.settings_open = true;
    if (flip_deafen) toggle_deafen(app);
    if (flip_mute) toggle_mute(app);
}

void draw_user_pod(ClientApp& app, const ThemePalette& palette) {
    begin_frame({std::nullopt, 0, {}, 0, Margin::symmetric(kUserPodMarginX, 9)},
                ImGui::GetContentRegionAvail().x - 2 * kUserPodMarginX);
    const std::string_view name = app.user ? pick_display_name(*app.user) : std::string_view("Konto");
    std::string& handle = list_buffers().text;
    handle.clear();
    if (app.user) {
        handle = "@";
        handle += app.user->username;
    }
    const float height = 32.0f;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + ImGui::GetContentRegionAvail().x - kUserPodMarginX;
    paint_avatar(name, app.user ? app.user->banner_color : std::nullopt, 32.0f, palette.accent, app.realtime_connected);
    // The two text lines beside the avatar, clipped short of the buttons.
    const float text_left = start.x + 32.0f + ImGui::GetStyle().ItemSpacing.x;
    const float lines = line_height(13.0f) + line_height(11.0f);
    ImGui::SetCursorScreenPos(ImVec2(text_left, start.y + std::max(0.0f, (height - lines) * 0.5f)));
    const float text_width = std::max(0.0f, right - user_pod_buttons_width(user_pod_buttons(app)) - text_left);
    ImGui::BeginGroup();
    one_line_label(name, text_width, {13.0f, palette.text});
    ImGui::SetCursorScreenPos(ImVec2(text_left, ImGui::GetItemRectMax().y));
    one_line_label(handle, text_width, {11.0f, palette.text_muted});
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(start);
    draw_user_pod_buttons(app, right, height);
    end_frame();
}

void draw_sidebar_pods(ClientApp& app, const ThemePalette& palette) {
    if (app.voice_channel_id) draw_voice_pod(app, palette);
    draw_user_pod(app, palette);
}

}  // namespace

void draw_secondary_sidebar(ClientApp& app, const ThemePalette& palette) {
    const ImGuiStyle& style = ImGui::GetStyle();
    begin_frame({std::nullopt, 0, {}, 0, Margin::symmetric(kHeaderMarginX, 12)},
                ImGui::GetContentRegionAvail().x - 2 * kHeaderMarginX);
    draw_sidebar_header(app, palette);
    end_frame();
    ImGui::Separator();

    // The pods keep the bottom of the column; their height is that of the last frame
    // (a first guess before it), and the list takes the rest.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID pods_id = ImGui::GetID("sidebar_bottom_pods");
    const float pods_height = storage->GetFloat(pods_id, app.voice_channel_id ? 100.0f : 60.0f);
    const float list_height = std::max(1.0f, ImGui::GetContentRegionAvail().y - pods_height - style.ItemSpacing.y);
    ScrollAreaOptions list_area;
    list_area.size = ImVec2(0, list_height);
    begin_scroll_area("sidebar_list_scroll", list_area);
    draw_sidebar_list(app, palette);
    end_scroll_area();

    // The bottom panel: its fill to the column's bottom and its line toward the list.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 window_pos = ImGui::GetWindowPos();
    const ImVec2 window_size = ImGui::GetWindowSize();
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 fill_min(window_pos.x, top.y - style.ItemSpacing.y * 0.5f);
    const ImVec2 fill_max(window_pos.x + window_size.x, window_pos.y + window_size.y);
    draw_list->AddRectFilled(fill_min, fill_max, to_imu32(palette.bg_rail));
    draw_list->AddLine(fill_min, ImVec2(fill_max.x, fill_min.y), ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::SetCursorScreenPos(ImVec2(window_pos.x, top.y));
    ImGui::BeginGroup();
    ImGui::PushID("sidebar_bottom_pods");
    draw_sidebar_pods(app, palette);
    ImGui::PopID();
    ImGui::EndGroup();
    storage->SetFloat(pods_id, ImGui::GetItemRectSize().y);
}

}  // namespace halvic
