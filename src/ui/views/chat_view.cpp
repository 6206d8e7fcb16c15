/*
 * Lays out the chat view from top to bottom: header, separator, message list, composer.
 * draw_chat_view asks chat_channel what to show; without an answer it draws a centred hint and
 * stops, otherwise it starts the uploads of dropped files and hands one channel id to the header,
 * the list and the composer. The list needs the composer's height before the composer is drawn, so
 * each frame works with the height measured in the frame before, kept in ImGui's state storage.
 * The header's toggles write app.inspector, which the inspector reads to choose its content.
 */
#include "ui/views/chat_view.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "imgui.h"
#include "ui/kit/layout.h"
#include "ui/views/composer.h"
#include "ui/views/message_list.h"

namespace halvic {

namespace {

constexpr float kTitlePoints = 15.5f;
// Stands in for the composer's height while none has been measured, which is the case in the first
// frame.
constexpr float kComposerFirstHeight = 58.0f;

void draw_chat_placeholder(const ThemePalette& palette) {
    constexpr const char* kText = "Kanal oder Unterhaltung auswählen";
    const ImVec2 area = ImGui::GetContentRegionAvail();
    const ImVec2 size = label_size(kText);
    // Half of the free space goes before the text: in an area 600 wide, a text 200 wide starts 200
    // in. The floor of 0 keeps the text at the cursor when the area is smaller than the text.
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max((area.x - size.x) * 0.5f, 0.0f),
                               ImGui::GetCursorPosY() + std::max((area.y - size.y) * 0.5f, 0.0f)));
    label(kText, {0, palette.text_muted});
}

// A toggle of the header: a selectable label placed from the right.
bool header_toggle(RightToLeftRow& row, const char* text, bool selected) {
    const ImVec2 size = label_size(text);
    row.place(size);
    return selectable(text, selected, 0, size);
}

void toggle_inspector(ClientApp& app, InspectorMode mode) {
    // Choosing the mode already shown closes the inspector; another choice replaces the mode.
    app.inspector = app.inspector == mode ? InspectorMode::None : mode;
}

constexpr const char* kCall = "📞 Anrufen";

ImVec2 call_button_size() {
    return ImVec2(label_size(kCall).x + 2 * ImGui::GetStyle().FramePadding.x, ImGui::GetFrameHeight());
}

// How far the toggles reach left of the row's right edge, with a spacing before them.
float chat_toggles_width(bool direct) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float last = direct ? call_button_size().x : label_size("Mitglieder").x;
    // Has to count the same three items as draw_chat_toggles, with one spacing each. Widths of 40,
    // 70 and 80 with a spacing of 8 give 190 + 24 = 214.
    return label_size("Suche").x + label_size("Angepinnt").x + last + 3 * spacing;
}

void draw_chat_toggles(ClientApp& app, const std::string& channel_id, bool direct, float right, float height) {
    RightToLeftRow row(right, height);
    if (header_toggle(row, "Suche", app.inspector == InspectorMode::Search)) {
        toggle_inspector(app, InspectorMode::Search);
        // The mode has been switched by now, so focus is requested only when the click opened the
        // search. draw_search_results takes the request when it draws its field.
        if (app.inspector == InspectorMode::Search) app.focus_target = FocusTarget::SearchQuery;
    }
    if (header_toggle(row, "Angepinnt", app.inspector == InspectorMode::Pins)) {
        // Only the opening click starts a job for this channel's pins; the closing click just
        // resets the mode. Until the job answers, the inspector draws what app.pins holds.
        if (app.inspector == InspectorMode::Pins) {
            app.inspector = InspectorMode::None;
        } else {
            app.inspector = InspectorMode::Pins;
            start_job(app, JobRequest::Pins{channel_id, app.prefs.session_token});
        }
    }
    if (!direct) {
        if (header_toggle(row, "Mitglieder", app.inspector == InspectorMode::Members)) {
            toggle_inspector(app, InspectorMode::Members);
        }
    } else {
        const ImVec2 size = call_button_size();
        row.place(size);
        if (ImGui::Button(kCall, size)) {
            app.view = MainView::Voice;
            join_voice(app, channel_id);
        }
    }
    row.finish();
}

void draw_chat_header(ClientApp& app, const ThemePalette& palette, const ChatTitle& title, const std::string& channel_id) {
    constexpr float kMarginX = 18.0f;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - kMarginX;
    begin_frame({std::nullopt, 0, {}, 0, Margin::symmetric(kMarginX, 11)});
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float title_height = line_height(kTitlePoints);
    const float height = std::max(title_height, ImGui::GetFrameHeight());
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (height - title_height) * 0.5f));
    // One line that ends short of the toggles.
    one_line_label(title.text, right - chat_toggles_width(title.direct) - start.x, {kTitlePoints, palette.text, true});
    // Back to the row's start, so the toggles share the title's line instead of going below it.
    ImGui::SetCursorScreenPos(start);
    draw_chat_toggles(app, channel_id, title.direct, right, height);
    end_frame();
}

// Returns the height its content asked for in this frame.
float draw_composer_panel(ClientApp& app, const ThemePalette& palette, const std::string& channel_id, float height) {
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, to_imu32(palette.bg_main));
    ImGui::BeginChild("chat_composer_panel", ImVec2(0, height), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    draw_composer(app, palette, channel_id);
    // The cursor stands one item spacing below the last item and already counts the top padding.
    // Taking the spacing off and adding the bottom padding of 10 gives the fitting height: a
    // single row 36 high asks for 10 + 36 + 10 = 56.
    const float content = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 10.0f;
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The separator line along its top edge.
    draw_list->AddLine(ImVec2(top.x, top.y + 0.5f), ImVec2(right, top.y + 0.5f), ImGui::GetColorU32(ImGuiCol_Separator));
    return content;
}

}  // namespace

std::optional<std::string> chat_channel(const ClientApp& app) {
    if (!app.selected_channel_id) return std::nullopt;
    if (const HalvicServer* server = find_selected_server(app)) {
        for (const HalvicChannel& channel : server->channels) {
            if (channel.id == *app.selected_channel_id) {
                if (channel.type == "voice") return std::nullopt;
                break;
            }
        }
    }
    // Reached for a listed channel of another type, for an id the server does not list, and for
    // conversations, where no server is selected.
    return app.selected_channel_id;
}

ChatTitle chat_title(const ClientApp& app, const std::string& channel_id) {
    // A selected server alone decides that this is a channel; conversations are searched only
    // without one. The flag set here makes the header offer the call button instead of the member
    // toggle.
    if (const HalvicServer* server = find_selected_server(app)) {
        for (const HalvicChannel& channel : server->channels) {
            if (channel.id == channel_id) return {"# " + channel.name, false};
        }
        return {"# Kanal", false};
    }
    for (const HalvicDm& dm : app.dms) {
        if (dm.id == channel_id) return {dm.name, true};
    }
    return {"Direktnachricht", true};
}

void upload_dropped_files(ClientApp& app) {
    // The list is emptied before the first upload starts, so an item is handled once although this
    // runs in each frame of an open chat.
    std::vector<DroppedItem> items = std::exchange(app.dropped_files, {});
    for (DroppedItem& item : items) {
        if (item.path) start_upload(app, std::move(*item.path));
    }
}

void draw_chat_view(ClientApp& app, const ThemePalette& palette) {
    const std::optional<std::string> shown = chat_channel(app);
    if (!shown) {
        app.dropped_files.clear();  // nothing open: dropped files are not kept
        draw_chat_placeholder(palette);
        return;
    }
    upload_dropped_files(app);
    const std::string channel_id = *shown;
    const ChatTitle title = chat_title(app, channel_id);
    draw_chat_header(app, palette, title, channel_id);
    ImGui::Separator();

    // The composer's height of the last frame leaves the list the rest; the composer is
    // drawn after the list but laid out as if before it.
    const ImGuiID height_key = ImGui::GetID("chat_composer_height");
    const float composer_height = ImGui::GetStateStorage()->GetFloat(height_key, kComposerFirstHeight);
    // With 600 left and the first frame's 58, the list gets 542. The floor of 1 keeps its height
    // positive in a window lower than the composer.
    const float list_height = std::max(ImGui::GetContentRegionAvail().y - composer_height, 1.0f);

    // ImGui keeps state such as scroll offsets by id, so the channel id in the scope separates
    // that state per channel.
    push_text_id(channel_id);
    draw_message_list(app, palette, channel_id, list_height);
    ImGui::PopID();

    const float wanted = draw_composer_panel(app, palette, channel_id, composer_height);
    // When a reply bar makes the composer taller, the list gives way one frame later. The key was
    // made outside the channel's id scope, so channels share the stored height.
    ImGui::GetStateStorage()->SetFloat(height_key, wanted);
}

}  // namespace halvic
