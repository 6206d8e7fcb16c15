#include "ui/kit/theme.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/actions.h"
#include "imgui.h"

namespace halvic {

namespace {

// Indexed by Theme: graphite, obsidian, slate, paper.
constexpr std::array<ThemePalette, 4> kPalettes{{
    {false, rgb_hex(0x0b0c0f), rgb_hex(0x111318), rgb_hex(0x161920), rgb_hex(0x1e222b), rgb_hex(0x252a35),
     rgb_hex(0xe09145), rgb_hex(0xeceef2), rgb_hex(0x949ba8), Rgba{255, 255, 255, 18}, rgb_hex(0x3ba55d),
     rgb_hex(0xd9534f)},
    {false, rgb_hex(0x070a0a), rgb_hex(0x0c1110), rgb_hex(0x111716), rgb_hex(0x17201e), rgb_hex(0x1f2b28),
     rgb_hex(0x38b29a), rgb_hex(0xeceef2), rgb_hex(0x8fa39e), Rgba{255, 255, 255, 18}, rgb_hex(0x38b29a),
     rgb_hex(0xd9534f)},
    {false, rgb_hex(0x090d13), rgb_hex(0x0e141d), rgb_hex(0x131b26), rgb_hex(0x1a2433), rgb_hex(0x223044),
     rgb_hex(0x5b9bd5), rgb_hex(0xeceef2), rgb_hex(0x90a0b7), Rgba{255, 255, 255, 18}, rgb_hex(0x3ba55d),
     rgb_hex(0xd9534f)},
    {true, rgb_hex(0xdfdbd2), rgb_hex(0xe8e4dc), rgb_hex(0xf3f0ea), rgb_hex(0xffffff), rgb_hex(0xe2ddd3),
     rgb_hex(0xc26d27), rgb_hex(0x18191c), rgb_hex(0x575b66), Rgba{0, 0, 0, 24}, rgb_hex(0x2d8a4e),
     rgb_hex(0xc93b37)},
}};

float linear_from_srgb(std::uint8_t value) {
    const float c = value / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t srgb_from_linear(float linear) {
    const float c = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::clamp(std::lround(c * 255.0f), 0L, 255L));
}

}  // namespace

std::uint32_t to_imu32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

ImVec4 to_vec4(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

ThemePalette theme_palette(Theme theme) { return kPalettes[static_cast<std::size_t>(theme)]; }

std::string_view theme_display_name(Theme theme) { return display_name(theme); }

Rgba faded_premultiplied(Rgba colour, float share) {
    const float alpha = colour.a / 255.0f * share;
    return Rgba{srgb_from_linear(linear_from_srgb(colour.r) * share),
                srgb_from_linear(linear_from_srgb(colour.g) * share),
                srgb_from_linear(linear_from_srgb(colour.b) * share),
                static_cast<std::uint8_t>(std::lround(alpha * 255.0f))};
}

Rgba over(Rgba premultiplied, Rgba below) {
    const int keep = 255 - premultiplied.a;
    auto mix = [keep](std::uint8_t top, std::uint8_t under) {
        return static_cast<std::uint8_t>(std::min(255, top + (under * keep + 127) / 255));
    };
    return Rgba{mix(premultiplied.r, below.r), mix(premultiplied.g, below.g), mix(premultiplied.b, below.b), 255};
}

Rgba selection_fill_premultiplied(Rgba accent) { return faded_premultiplied(accent, 0.32f); }

ImGuiStyle theme_style(const ThemePalette& palette) {
    ImGuiStyle style;
    // Everything not set below comes from the base, so switching themes resets it too.
    if (palette.is_light) {
        ImGui::StyleColorsLight(&style);
    } else {
        ImGui::StyleColorsDark(&style);
    }
    ImVec4* colors = style.Colors;
    colors[ImGuiCol_Text] = to_vec4(palette.text);

    // Panels push their own fill; the window background is that of the dialog windows.
    colors[ImGuiCol_WindowBg] = to_vec4(palette.bg_card);
    colors[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    colors[ImGuiCol_PopupBg] = to_vec4(palette.bg_card);
    colors[ImGuiCol_Border] = to_vec4(palette.divider);
    colors[ImGuiCol_TitleBg] = to_vec4(palette.bg_card);
    colors[ImGuiCol_TitleBgActive] = to_vec4(palette.bg_card);
    colors[ImGuiCol_TitleBgCollapsed] = to_vec4(palette.bg_card);
    colors[ImGuiCol_MenuBarBg] = to_vec4(palette.bg_card);
    style.WindowBorderSize = 1.0f;
    style.WindowRounding = 10.0f;
    style.PopupRounding = 10.0f;
    style.ChildRounding = 0.0f;

    // The faint background of striped rows. The extreme background (the wells of text
    // fields) has no slot of its own: text_field pushes bg_rail over the frame colours.
    colors[ImGuiCol_TableRowBgAlt] = to_vec4(palette.bg_sidebar);

    // Selection. The fill is premultiplied with colour components above its alpha, which
    // the toolkit's unmultiplied blending cannot show; raising the alpha to the largest
    // component adds the same colour and keeps its hue, covering a little more of what
    // lies below.
    const Rgba selection = selection_fill_premultiplied(palette.accent);
    const int cover = std::max({int{selection.a}, int{selection.r}, int{selection.g}, int{selection.b}});
    auto unmultiply = [cover](std::uint8_t c) {
        return static_cast<std::uint8_t>(cover ? std::min(255, (c * 255 + cover / 2) / cover) : 0);
    };
    const Rgba selection_unmultiplied{unmultiply(selection.r), unmultiply(selection.g), unmultiply(selection.b),
                                      static_cast<std::uint8_t>(cover)};
    colors[ImGuiCol_TextSelectedBg] = to_vec4(selection_unmultiplied);
    colors[ImGuiCol_Header] = to_vec4(selection_unmultiplied);
    colors[ImGuiCol_NavHighlight] = to_vec4(palette.accent);

    // Widget states: at rest, hovered, pressed; the non-interactive outline is the divider.
    colors[ImGuiCol_Button] = to_vec4(palette.bg_card);
    colors[ImGuiCol_ButtonHovered] = to_vec4(palette.bg_active);
    colors[ImGuiCol_ButtonActive] = to_vec4(palette.accent);
    colors[ImGuiCol_HeaderHovered] = to_vec4(palette.bg_active);
    colors[ImGuiCol_HeaderActive] = to_vec4(palette.accent);
    colors[ImGuiCol_Separator] = to_vec4(palette.divider);
    colors[ImGuiCol_SeparatorHovered] = to_vec4(palette.accent);
    colors[ImGuiCol_SeparatorActive] = to_vec4(palette.accent);
    colors[ImGuiCol_Tab] = to_vec4(palette.bg_card);
    colors[ImGuiCol_TabHovered] = to_vec4(palette.bg_active);
    colors[ImGuiCol_TabActive] = to_vec4(palette.accent);
    // Checkboxes, radio buttons and combo boxes are framed widgets with the same states.
    colors[ImGuiCol_FrameBg] = to_vec4(palette.bg_card);
    colors[ImGuiCol_FrameBgHovered] = to_vec4(palette.bg_active);
    colors[ImGuiCol_FrameBgActive] = to_vec4(palette.accent);
    style.FrameRounding = 7.0f;
    style.GrabRounding = 7.0f;
    style.FrameBorderSize = 1.0f;
    return style;
}

namespace {
ThemePalette g_installed = theme_palette(Theme::Graphite);
}  // namespace

void apply_theme(ClientApp& app) {
    g_installed = theme_palette(app.prefs.theme);
    ImGui::GetStyle() = theme_style(g_installed);
}

void choose_theme(ClientApp& app, Theme theme) {
    set_theme(app, theme);
    apply_theme(app);
}

const ThemePalette& installed_palette() { return g_installed; }

}  // namespace halvic
