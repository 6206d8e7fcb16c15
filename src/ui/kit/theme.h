// The four colour themes: the palette of each (a table indexed by Theme) and the toolkit
// style built from it. Views take their colours from a ThemePalette handed down to them.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/client_app.h"
#include "records/prefs.h"

struct ImGuiStyle;
struct ImVec4;

namespace halvic {

// An 8-bit colour, not premultiplied (the toolkit blends unmultiplied colours).
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba rgb_hex(std::uint32_t rgb) {
    return Rgba{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
}

// The toolkit's packed colour.
std::uint32_t to_imu32(Rgba colour);
ImVec4 to_vec4(Rgba colour);

struct ThemePalette {
    bool is_light = false;
    Rgba bg_rail;     // server rail, loading and sign-in backgrounds, text-field interiors
    Rgba bg_sidebar;  // sidebar and inspector
    Rgba bg_main;     // central area
    Rgba bg_card;     // windows, cards, toast, widgets at rest
    Rgba bg_active;   // hovered widgets
    Rgba accent;
    Rgba text;
    Rgba text_muted;
    Rgba divider;  // translucent outlines and separators
    Rgba success;
    Rgba danger;
    bool operator==(const ThemePalette&) const = default;
};

// A table lookup; cheap enough to call wherever a palette is needed.
ThemePalette theme_palette(Theme theme);

// "Graphite", "Obsidian", "Slate", "Paper".
std::string_view theme_display_name(Theme theme);

// A colour faded to `share` of its strength: every component (alpha too) scaled in linear
// light, returned premultiplied as the formula gives it.
Rgba faded_premultiplied(Rgba colour, float share);

// A premultiplied colour laid over an opaque one: the opaque colour the screen shows.
Rgba over(Rgba premultiplied, Rgba below);

// The fill of selected items: the accent faded to 0.32.
Rgba selection_fill_premultiplied(Rgba accent);

// The toolkit style of a palette on the built-in light or dark base.
ImGuiStyle theme_style(const ThemePalette& palette);

// Installs the style of app.prefs.theme in the current toolkit context. Called when the
// theme changes, never once per frame.
void apply_theme(ClientApp& app);

// What a theme button does: the theme stored and saved (set_theme), then installed.
void choose_theme(ClientApp& app, Theme theme);

// The palette apply_theme installed last (Graphite before the first call). Widgets whose
// colours the toolkit style has no slot for read it: the selection outline and the
// well of text fields.
const ThemePalette& installed_palette();

// The 1-point outline of selected items.
inline constexpr float kSelectionOutlineWidth = 1.0f;

}  // namespace halvic
