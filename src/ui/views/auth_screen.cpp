#include "ui/views/auth_screen.h"

#include <algorithm>
#include <array>

#include "imgui.h"
#include "records/unicode_text.h"
#include "ui/kit/layout.h"
#include "ui/kit/widgets.h"

namespace halvic {

namespace {

// The texts of this screen.
constexpr const char* kProductName = "Halvic";
constexpr const char* kTabSignIn = "Anmelden##auth_tab_sign_in";
constexpr const char* kTabRegister = "Konto erstellen##auth_tab_register";
constexpr const char* kCaptionUsername = "Benutzername";
constexpr const char* kCaptionDisplayName = "Anzeigename";
constexpr const char* kCaptionEmail = "E-Mail";
constexpr const char* kCaptionPassword = "Passwort";
constexpr const char* kCaptionInvite = "Einladungscode (optional)";
constexpr const char* kSubmitBusy = "Wird verbunden...###auth_submit";
constexpr const char* kSubmitSignIn = "Anmelden###auth_submit";
constexpr const char* kSubmitRegister = "Registrieren###auth_submit";
constexpr const char* kMissingFields = "Bitte Benutzername und Passwort eingeben.";

constexpr float kCardMaxWidth = 400.0f;
constexpr Margin kCardMargin{34, 34, 30, 30};
constexpr float kSwatchSize = 18.0f;
constexpr float kHeaderHeight = 38.0f;

// The swatches from the right edge leftwards, so that they read in theme order.
constexpr std::array<Theme, 4> kSwatchesRightToLeft{Theme::Paper, Theme::Slate, Theme::Obsidian, Theme::Graphite};
constexpr std::array<const char*, 4> kSwatchIds{"##swatch_graphite", "##swatch_obsidian", "##swatch_slate",
                                                "##swatch_paper"};

struct CardColours {
    Rgba accent, text, text_muted, danger;
};

void draw_theme_swatches(ClientApp& app, Rgba text, float right_edge) {
    RightToLeftRow row(right_edge, kHeaderHeight);
    for (Theme theme : kSwatchesRightToLeft) {
        row.place(ImVec2(kSwatchSize, kSwatchSize));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const bool clicked = click_area(kSwatchIds[static_cast<std::size_t>(theme)], ImVec2(kSwatchSize, kSwatchSize));
        const ImVec2 centre(min.x + kSwatchSize * 0.5f, min.y + kSwatchSize * 0.5f);
        ImDrawList* draw_list = ImGui::GetWindowDrawList();
        draw_list->AddCircleFilled(centre, 7.0f, to_imu32(theme_palette(theme).accent));
        if (theme == app.prefs.theme) draw_list->AddCircle(centre, 9.0f, to_imu32(text), 0, 1.5f);
        hover_text(theme_display_name(theme));
        // Also for the current theme: it is stored and installed again.
        if (clicked) choose_theme(app, theme);
    }
    row.finish();
}

void draw_auth_header(ClientApp& app, const CardColours& colours, float content_width) {
    const ImVec2 row_start = ImGui::GetCursorScreenPos();
    paint_avatar("HL", std::nullopt, kHeaderHeight, colours.accent, std::nullopt);
    continue_row(8.0f);
    {
        const ImVec2 size = label_size(kProductName, 24.0f);
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_start.y + (kHeaderHeight - size.y) * 0.5f));
        label(kProductName, {24.0f, colours.text, true});
    }
    ImGui::SetCursorScreenPos(row_start);
    draw_theme_swatches(app, colours.text, row_start.x + content_width);
}

void draw_auth_tabs(ClientApp& app, float content_width) {
    const float width = (content_width - 8.0f) / 2.0f;
    if (selectable_label(kTabSignIn, app.auth_tab == 0, ImVec2(width, 34.0f))) {
        app.auth_tab = 0;
        app.auth_error.reset();
    }
    if (app.registration_open) {
        continue_row(8.0f);
        if (selectable_label(kTabRegister, app.auth_tab == 1, ImVec2(width, 34.0f))) {
            app.auth_tab = 1;
            app.auth_error.reset();
        }
    }
}

TextFieldResponse caption_and_field(const char* caption, const char* id, std::string& text, float width,
                                    Rgba text_muted, bool masked = false) {
    label(caption, {12.5f, text_muted});
    add_space(3.0f);
    return text_field(id, text, {width, ImVec2(10, 8), masked});
}

void draw_auth_form(ClientApp& app, const CardColours& colours, float width) {
    const bool registering = app.auth_tab != 0;
    caption_and_field(kCaptionUsername, "##auth_username", app.auth_username, width, colours.text_muted);
    add_space(10.0f);
    if (registering) {
        caption_and_field(kCaptionDisplayName, "##auth_display_name", app.auth_display_name, width,
                          colours.text_muted);
        add_space(10.0f);
        caption_and_field(kCaptionEmail, "##auth_email", app.auth_email, width, colours.text_muted);
        add_space(10.0f);
    }
    const TextFieldResponse password =
        caption_and_field(kCaptionPassword, "##auth_password", app.auth_password, width, colours.text_muted, true);
    add_space(10.0f);
    caption_and_field(kCaptionInvite, "##auth_invite_code", app.invite_code, width, colours.text_muted);
    if (app.auth_error) {
        add_space(10.0f);
        label(*app.auth_error, {13.0f, colours.danger, false, width});
    }
    add_space(16.0f);

    const bool busy = app.auth_busy;
    const char* caption = busy ? kSubmitBusy : (registering ? kSubmitRegister : kSubmitSignIn);
    ImGui::BeginDisabled(busy);
    const bool clicked =
        filled_button(caption, {ImVec2(width, 38.0f), colours.accent, kWidgetWhite, 14.0f});
    ImGui::EndDisabled();
    if (clicked || password.lost_focus_with_enter()) submit_auth(app);
}

void draw_login_card(ClientApp& app, const CardColours& colours, float content_width) {
    draw_auth_header(app, colours, content_width);
    add_space(18.0f);
    draw_auth_tabs(app, content_width);
    add_space(14.0f);
    draw_auth_form(app, colours, content_width);
}

void draw_login_card_frame(ClientApp& app, const ThemePalette& palette) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    add_space(std::max(24.0f, 0.14f * available.y));
    const float content_width = std::min(kCardMaxWidth, available.x - kCardMargin.left - kCardMargin.right);
    const float card_width = content_width + kCardMargin.left + kCardMargin.right;
    // Centred horizontally at its own width.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (available.x - card_width) * 0.5f));
    begin_frame({palette.bg_main, 1.0f, palette.divider, 14.0f, kCardMargin},
                content_width);
    draw_login_card(app, {palette.accent, palette.text, palette.text_muted, palette.danger}, content_width);
    end_frame();
}

}  // namespace

void draw_auth_screen(ClientApp& app, const ThemePalette& palette) { draw_login_card_frame(app, palette); }

void submit_auth(ClientApp& app) {
    if (app.auth_busy) return;
    if (trim_white_space(app.auth_username).empty() || app.auth_password.empty()) {
        app.auth_error = kMissingFields;
        return;
    }
    app.auth_busy = true;
    app.auth_error.reset();
    if (app.auth_tab == 1) {
        const std::string display_name =
            trim_white_space(app.auth_display_name).empty() ? app.auth_username : app.auth_display_name;
        start_job(app, JobRequest::Register{app.auth_username, display_name, app.auth_email, app.auth_password});
    } else {
        start_job(app, JobRequest::Login{app.auth_username, app.auth_password});
    }
}

}  // namespace halvic
