// The fonts of the window: DejaVu Sans at every size the views use, colour emoji from
// Noto Color Emoji as coloured glyphs, and Symbola for other emoji in user text. A
// missing font file falls back to the toolkit's built-in font.
#pragma once

#include <string_view>

struct ImFontAtlas;
struct ImFont;

namespace halvic {

// Where the font files are looked for; tests point these elsewhere.
struct FontFiles {
    std::string_view text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string_view color_emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    std::string_view symbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
};

// Adds the fonts to the atlas and builds it (RGBA, colour glyphs written in), setting the
// 14-point font as the default. Never fails: what cannot be loaded is left out.
void load_fonts(ImFontAtlas& atlas, const FontFiles& files = {});

// The baked font closest to the size in points (the default font when none was baked).
ImFont* font_for_size(float points);

}  // namespace halvic
