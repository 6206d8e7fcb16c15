/*
 * Draws the composer from the state in ClientApp and turns that state into a send or an edit job.
 * draw_composer stacks the lines that apply (typing, reply, edit, uploads) above the input row,
 * which is there in every case. The bars and chips only reset their own part of the state; the
 * input row fills the draft and calls send_from_composer on a click or Enter. That function moves
 * what it needs out of the app before it starts the job, and an edit target takes precedence over
 * a new message.
 */
#include "ui/views/composer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/actions.h"
#include "imgui.h"
#include "records/unicode_text.h"
#include "records/user.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"

namespace halvic {

namespace {

constexpr float kTypingPoints = 11.5f;
constexpr float kBarPoints = 12.0f;
const ImVec2 kIconButton(34.0f, 36.0f);
const ImVec2 kSendButton(74.0f, 36.0f);
constexpr float kFieldHeight = 36.0f;
constexpr float kFieldMinWidth = 120.0f;

void draw_reply_bar(ClientApp& app, const ThemePalette& palette) {
    const std::string text = "Antwort an " + std::string(pick_display_name(app.replying_to->author));
    // Room kept for the button on the same line, so that a long name does not push it out of the
    // panel.
    const float button = button_size("✕").x + ImGui::GetStyle().ItemSpacing.x;
    one_line_label(text, ImGui::GetContentRegionAvail().x - button, {kBarPoints, palette.accent});
    ImGui::SameLine();
    if (ImGui::SmallButton("✕##reply_bar")) app.replying_to.reset();
}

void draw_edit_bar(ClientApp& app, const ThemePalette& palette) {
    const std::string text = "Nachricht bearbeiten (" + app.editing->id + ")";
    label(text, {kBarPoints, palette.accent});
    ImGui::SameLine();
    if (ImGui::SmallButton("✕##edit_bar")) {
        // Cancelling an edit empties the draft as well, while cancelling a reply leaves the typed
        // text alone.
        app.editing.reset();
        app.draft.clear();
    }
}

// One chip; true when its "✕" was clicked.
bool draw_attachment_chip(const HalvicAttachment& attachment, const ThemePalette& palette) {
    begin_frame({palette.bg_card, 0, {}, 6.0f, Margin{8, 8, 4, 4}});
    label(attachment.name, {kBarPoints});
    ImGui::SameLine();
    const bool remove = ImGui::SmallButton("✕##chip");
    end_frame();
    return remove;
}

void draw_upload_status(ClientApp& app, const ThemePalette& palette) {
    std::optional<std::size_t> marked;
    WrappingRow row;
    for (std::size_t i = 0; i < app.pending_attachments.size(); ++i) {
        const HalvicAttachment& attachment = app.pending_attachments[i];
        // A chip is as wide as its name and button with the frame's margins.
        const float width = label_size(attachment.name, kBarPoints).x + ImGui::GetStyle().ItemSpacing.x +
                            label_size("✕").x + 2 * ImGui::GetStyle().FramePadding.x + 16.0f;
        // The width has to be known before the chip is drawn and must match draw_attachment_chip.
        // A name 100 wide, a spacing of 8, a "✕" 10 wide, a frame padding of 4 and margins of 8 +
        // 8 give 100 + 8 + 10 + 8 + 16 = 142.
        row.next(width);
        // The chips' buttons share one label, so the index keeps their ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (draw_attachment_chip(attachment, palette)) marked = i;
        ImGui::PopID();
    }
    // Removed after all are drawn, so the chips after it move up only from the next frame.
    if (marked) app.pending_attachments.erase(app.pending_attachments.begin() + static_cast<std::ptrdiff_t>(*marked));
    if (app.pending_uploads > 0) {
        constexpr const char* kUploading = "Datei wird hochgeladen...";
        row.next(label_size(kUploading, kBarPoints).x);
        label(kUploading, {kBarPoints, palette.text_muted});
    }
}

void draw_composer_input(ClientApp& app, const ThemePalette& palette, const std::string& channel_id) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_width = ImGui::GetContentRegionAvail().x;
    if (ImGui::Button("+##attach", kIconButton)) {
        if (app.file_picker) {
            if (std::optional<std::string> path = app.file_picker->pick_file(); path && !path->empty()) {
                start_upload(app, std::move(*path));
            }
        }
    }
    hover_text("Datei anhängen");
    ImGui::SameLine();
    if (ImGui::Button("📊##poll", kIconButton)) app.poll_window_open = true;
    hover_text("Umfrage erstellen");
    ImGui::SameLine();

    // Takes off both icon buttons with the spacing after each, then 84 more, which covers the send
    // button's 74. In a row of 600 with a spacing of 8, 600 - 2 * 42 = 516 remain and the field
    // gets 432.
    const float remaining = row_width - 2 * (kIconButton.x + style.ItemSpacing.x);
    const float field_width = std::max(remaining - 84.0f, kFieldMinWidth);
    const float margin_y = std::max((kFieldHeight - ImGui::GetFontSize()) * 0.5f, 0.0f);
    TextFieldOptions draft(field_width, ImVec2(10, margin_y), false, "Nachricht schreiben...");
    draft.take_focus = take_focus_request(app, FocusTarget::Draft);
    const TextFieldResponse field = text_field("##draft", app.draft, draft);
    // Deleting the last character is a change too, but an emptied draft sends no notice.
    if (field.changed && !app.draft.empty()) send_typing_notice(app, channel_id);
    ImGui::SameLine();
    const bool clicked = filled_button("Senden", {kSendButton, palette.accent, rgb_hex(0xffffff), 0});
    // Enter is recognised by the field losing focus through it, and with Shift held it does not
    // send. Click and Enter meet in one condition, so a frame sends at most once.
    const bool enter = field.lost_focus_with_enter() && !ImGui::GetIO().KeyShift;
    if (clicked || enter) send_from_composer(app, channel_id);
}

}  // namespace

std::string typing_line_text(const ClientApp& app) {
    if (app.typing.empty()) return {};
    std::string names;
    // Users named A and B give "A, B schreibt..."; the verb stays the same for any number.
    for (const auto& [user_id, entry] : app.typing) {
        if (!names.empty()) names += ", ";
        names += entry.display_name;
    }
    return names + " schreibt...";
}

void send_from_composer(ClientApp& app, const std::string& channel_id) {
    std::string text(trim_white_space(app.draft));
    // Edit mode ends here even if the text turns out blank and no job starts. An edit leaves the
    // reply target and the pending files in place for the next message.
    std::optional<HalvicMessage> editing = std::exchange(app.editing, std::nullopt);
    if (editing) {
        if (text.empty()) return;  // the draft keeps its blanks
        app.draft.clear();
        start_job(app, JobRequest::EditMessage{editing->id, std::move(text), app.prefs.session_token,
                                               app.prefs.csrf_token});
        return;
    }
    // Files alone are enough to send. With neither text nor files this returns before the reply
    // target is taken, so it stays set.
    if (text.empty() && app.pending_attachments.empty()) return;
    std::optional<std::string> reply_to;
    if (std::optional<HalvicMessage> target = std::exchange(app.replying_to, std::nullopt)) reply_to = target->id;
    // Files, reply target and draft are all emptied before the job starts, so a second click finds
    // nothing left to send.
    std::vector<HalvicAttachment> attachments = std::exchange(app.pending_attachments, {});
    app.draft.clear();
    start_job(app, JobRequest::SendMessage{channel_id, std::move(text), std::move(attachments), std::move(reply_to),
                                           app.prefs.session_token, app.prefs.csrf_token});
}

void draw_composer(ClientApp& app, const ThemePalette& palette, const std::string& channel_id) {
    if (const std::string typing = typing_line_text(app); !typing.empty()) {
        one_line_label(typing, ImGui::GetContentRegionAvail().x, {kTypingPoints, palette.accent});
    }
    // draw_reply_bar and draw_edit_bar dereference their optionals unchecked and rely on the
    // conditions here.
    if (app.replying_to) draw_reply_bar(app, palette);
    if (app.editing) draw_edit_bar(app, palette);
    if (!app.pending_attachments.empty() || app.pending_uploads > 0) draw_upload_status(app, palette);
    draw_composer_input(app, palette, channel_id);
}

}  // namespace halvic
