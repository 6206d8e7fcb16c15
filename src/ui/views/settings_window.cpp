/*
 * Draws the settings form and the update banner, which share the row layout in label_and_buttons.
 * Choosing a theme acts at once, while the profile fields change only the form in ClientApp until
 * the save button sends them as a job. The update row depends on app.ready_update: without one it
 * offers a check, with one it offers the installation. The banner appears only when an update is
 * ready.
 */
#include "ui/views/settings_window.h"

#include <array>
#include <optional>
#include <string>

#include "app/actions.h"
#include "imgui.h"
#include "misc/cpp/imgui_stdlib.h"
#include "ui/kit/layout.h"
#include "ui/kit/view_parts.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

// Runs parallel to kThemeIds: the same index must mean the same theme in both, and the order is
// that of the buttons.
constexpr std::array<Theme, 4> kThemes{Theme::Graphite, Theme::Obsidian, Theme::Slate, Theme::Paper};
constexpr std::array<const char*, 4> kThemeIds{"##theme_graphite", "##theme_obsidian", "##theme_slate",
                                               "##theme_paper"};

// The value is what is compared with and stored in the status; the label is the shown text
// followed by its ImGui id.
struct Presence {
    const char* value;
    const char* label;
};
constexpr std::array<Presence, 4> kPresences{{
    {"online", "Online##presence_online"},
    {"idle", "Abwesend##presence_idle"},
    {"dnd", "Bitte nicht stören##presence_dnd"},
    {"invisible", "Unsichtbar##presence_invisible"},
}};

// Cuts off the id part, since only the text in front of "##" may count for the width:
// "Abwesend##presence_idle" gives "Abwesend". Without "##" the find yields npos and the whole
// label is returned. The result points into the label, so the label must outlive it.
std::string_view visible(const char* label) {
    const std::string_view text(label);
    return text.substr(0, text.find("##"));
}

// A selectable label at its own width, so that several share a row.
bool row_selectable(const char* label, std::string_view caption, bool selected) {
    return selectable(label, selected, 0, label_size(caption));
}

void draw_theme_buttons(ClientApp& app) {
    for (std::size_t i = 0; i < kThemes.size(); ++i) {
        const Theme theme = kThemes[i];
        const std::string_view name = theme_display_name(theme);
        const std::string id = std::string(name) + kThemeIds[i];
        // Also for the current theme: stored and installed again.
        if (row_selectable(id.c_str(), name, app.prefs.theme == theme)) choose_theme(app, theme);
        if (i + 1 < kThemes.size()) ImGui::SameLine();
    }
}

// Writes only the form's status. A status that matches no entry leaves all four unselected and is
// kept until a click.
void draw_presence_picker(std::string& status) {
    for (std::size_t i = 0; i < kPresences.size(); ++i) {
        const Presence& presence = kPresences[i];
        if (row_selectable(presence.label, visible(presence.label), status == presence.value)) status = presence.value;
        if (i + 1 < kPresences.size()) ImGui::SameLine();
    }
}

void caption(const char* text, Rgba text_muted) { label(text, {12.0f, text_muted}); }

// Draws exactly one button, placed into the row before it is drawn. Its caption has to match the
// one measured in draw_update_section_frame.
void draw_update_section(ClientApp& app, RightToLeftRow& row, Rgba accent) {
    if (!app.ready_update) {
        row.place(button_size("Nach Updates suchen"));
        // While a check is running the button is greyed out and reports no click, so a second
        // check cannot be started from here.
        ImGui::BeginDisabled(app.update_busy);
        const bool clicked = ImGui::Button("Nach Updates suchen");
        ImGui::EndDisabled();
        if (clicked) {
            // Set before the job starts, so the next frame already draws the button disabled.
            app.update_busy = true;
            app.update_status = "Prüfe auf Updates...";
            start_job(app, JobRequest::UpdateCheck{true});
        }
        return;
    }
    const std::string caption_text = "v" + app.ready_update->version + " installieren";
    // The row fills from its right end, so it needs the button's size before the button is drawn.
    row.place(button_size(caption_text));
    if (caption_button("###update_install", caption_text, {accent, kWidgetWhite, 0})) install_update(app);
}

// A label and, at the row's right end, centred on it, the row's buttons; the row is as
// wide as the content region unless given a width (inside a frame's margins).
template <class Buttons>
void label_and_buttons(std::string_view text, const LabelStyle& style, ImVec2 buttons_size, Buttons&& buttons,
                       std::optional<float> width = std::nullopt) {
    // The start is taken before anything is drawn, because drawing the label moves the cursor.
    const EndAlignedRow layout = width ? EndAlignedRow(*width) : EndAlignedRow();
    const ImVec2 text_size = label_size(text, style.points);
    // The taller side sets the row height. Text 16 high beside a button 24 high gives 24, and the
    // text starts 4 lower; if the text is the taller one, its offset is 0. Only the height of
    // buttons_size is used here, the widths come from the place calls in the callback.
    const float height = std::max(text_size.y, buttons_size.y);
    ImGui::SetCursorScreenPos(ImVec2(layout.start().x, layout.start().y + (height - text_size.y) * 0.5f));
    label(text, style);
    RightToLeftRow row = layout.right(height);
    buttons(row);
    row.finish();
}

void draw_update_section_frame(ClientApp& app, Rgba accent, Rgba text_muted) {
    // A copy, because the label text is passed on as a view and a click inside the callback
    // assigns a new app.update_status. The new text shows from the next frame.
    const std::string status = app.update_status;
    const ImVec2 buttons = app.ready_update ? button_size("v" + app.ready_update->version + " installieren")
                                            : button_size("Nach Updates suchen");
    label_and_buttons(status, {12.5f, text_muted}, buttons,
                      [&](RightToLeftRow& row) { draw_update_section(app, row, accent); });
}

}  // namespace

void draw_settings_window(ClientApp& app, const ThemePalette& palette) {
    label("Darstellung", {0, std::nullopt, true});
    draw_theme_buttons(app);
    ImGui::Separator();

    label("Profil", {0, std::nullopt, true});
    caption("Anzeigename", palette.text_muted);
    text_field("##profile_display_name", app.profile_display_name, default_field());
    caption("Status", palette.text_muted);
    draw_presence_picker(app.profile_status);
    caption("Statusnotiz", palette.text_muted);
    text_field("##profile_custom_status", app.profile_custom_status, default_field());
    caption("Über mich", palette.text_muted);
    TextFieldOptions bio = default_field();
    bio.rows = 4;
    text_field("##profile_bio", app.profile_bio, bio);
    // The fields are copied into the job, so the form keeps its contents after saving.
    if (filled_button("Profil speichern", {ImVec2(0, 0), palette.accent, kWidgetWhite, 0})) {
        // No busy state and no checks: every click sends the form as it stands.
        start_job(app, JobRequest::SaveProfile{app.profile_display_name, app.profile_status, app.profile_custom_status,
                                               app.profile_bio, app.prefs.session_token, app.prefs.csrf_token});
    }

    ImGui::Separator();
    label("Programm-Update", {0, std::nullopt, true});
    draw_update_section_frame(app, palette.accent, palette.text_muted);

    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, to_imu32(palette.danger));
    // The click is only remembered here and acted on after the pop, so the style stack is balanced
    // before end_session changes the app. It also comes last, when no other part of the window is
    // left to draw.
    const bool sign_out = ImGui::Button("Abmelden");
    ImGui::PopStyleColor();
    if (sign_out) end_session(app);
}

void draw_update_banner_frame(ClientApp& app, const ThemePalette& palette) {
    if (!app.ready_update) return;
    const ReadyUpdate ready = *app.ready_update;
    constexpr float kMarginX = 16.0f;
    // Measured before the frame begins, with both margins taken off: 400 available gives 368. The
    // same width goes to label_and_buttons, which would otherwise use the whole content region and
    // push the button into the right margin.
    const float width = ImGui::GetContentRegionAvail().x - 2 * kMarginX;
    begin_frame({palette.bg_card, 0, {}, 0, Margin::symmetric(kMarginX, 6)}, width);
    label_and_buttons("Update v" + ready.version + " geladen und verifiziert.", {12.5f, palette.text},
                      button_size("Jetzt neu starten", 12.0f), [&](RightToLeftRow& row) {
                          // Measured at 12 points like the button below; a different size in one
                          // of them would misplace it.
                          row.place(button_size("Jetzt neu starten", 12.0f));
                          if (filled_button("Jetzt neu starten", {ImVec2(0, 0), palette.accent, kWidgetWhite, 12.0f})) {
                              install_update(app);
                          }
                      }, width);
    end_frame();
}

}  // namespace halvic
