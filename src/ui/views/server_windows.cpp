/*
 * Draws the forms for creating a server, joining one and adding a channel, each editing ClientApp
 * fields in place. A click with a blank text does nothing and leaves the window open. Otherwise
 * the text is moved out of its field into a job along with the session and CSRF tokens, and the
 * window's open flag is cleared without waiting for the job's outcome.
 */
#include "ui/views/server_windows.h"

#include <string>
#include <utility>

#include "imgui.h"
#include "records/unicode_text.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

bool is_blank_text(const std::string& text) { return trim_white_space(text).empty(); }

// Any value other than "text" or "voice" shows neither entry as selected and stays until one is
// clicked. Each entry gets the width of its own label, which lets both share a line.
void draw_channel_kind_picker(std::string& kind) {
    if (selectable("Textkanal", kind == "text", 0, label_size("Textkanal")) && kind != "text") kind = "text";
    ImGui::SameLine();
    if (selectable("Sprachkanal", kind == "voice", 0, label_size("Sprachkanal")) && kind != "voice") {
        kind = "voice";
    }
}

}  // namespace

void draw_server_window(ClientApp& app, const ThemePalette& palette) {
    label("Neuen Server erstellen", {0, std::nullopt, true});
    text_field("##new_server_name", app.new_server_name, default_field("Servername"));
    ImGui::Checkbox("Öffentlich sichtbar", &app.new_server_public);
    // The button comes first in the condition because calling it is what draws it; with the blank
    // check in front it would vanish while the field is empty.
    if (filled_button("Erstellen", {ImVec2(0, 0), palette.accent, kWidgetWhite, 0}) &&
        !is_blank_text(app.new_server_name)) {
        // Sent as typed; the job trims it.
        std::string name = std::exchange(app.new_server_name, std::string());
        // The name is moved, but the public flag is copied and keeps its value for the next
        // server.
        start_job(app, JobRequest::CreateServer{std::move(name), app.server_template, app.new_server_public,
                                                app.prefs.session_token, app.prefs.csrf_token});
        app.server_window_open = false;
    }
    ImGui::Separator();
    label("Per Einladung beitreten", {0, std::nullopt, true});
    text_field("##invite_input", app.invite_input, default_field("Einladungscode oder Link"));
    if (ImGui::Button("Beitreten##join_invite") && !is_blank_text(app.invite_input)) {
        // The exchange empties the field, so the window opens without the used code next time.
        std::string code = std::exchange(app.invite_input, std::string());
        start_job(app, JobRequest::JoinInvite{std::move(code), app.prefs.session_token, app.prefs.csrf_token});
        app.server_window_open = false;
    }
}

void draw_create_channel_window(ClientApp& app, const ThemePalette& palette) {
    draw_channel_kind_picker(app.new_channel_kind);
    text_field("##new_channel_name", app.new_channel_name, default_field("Kanalname"));
    if (filled_button("Anlegen", {ImVec2(0, 0), palette.accent, kWidgetWhite, 0}) &&
        !is_blank_text(app.new_channel_name)) {
        // The server selected now; without one the window closes and the name stays.
        if (app.selected_server_id) {
            std::string name = std::exchange(app.new_channel_name, std::string());
            // The kind is copied, not moved, since the picker compares it again on the next frame.
            start_job(app, JobRequest::CreateChannel{*app.selected_server_id, std::move(name), app.new_channel_kind,
                                                     app.prefs.session_token, app.prefs.csrf_token});
        }
        app.channel_window_open = false;
    }
}

}  // namespace halvic
