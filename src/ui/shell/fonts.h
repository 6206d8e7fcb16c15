// The fonts of the window: DejaVu Sans at every size the views use, with Symbola, Droid
// Sans Fallback (CJK), WenQuanYi Micro Hei (Hangul) and the Noto Sans fonts of the other
// scripts (Indic, Thai, Khmer, Ethiopic and the rest; Noto Serif where no Noto Sans has a
// script) merged in for what DejaVu lacks, and colour emoji from Noto Color Emoji as
// coloured glyphs. A missing text font falls back to the toolkit's built-in font; a
// missing merged font is left out.
//
// Only the default size, with Latin-1 and the views' own symbols, is made up front, each
// glyph as the toolkit's FreeType builder would bake it. Another size is made with ASCII
// when a text first asks for it, and any other character joins a size when a text first
// needs it: the toolkit reports the characters it measures and draws, and a character the
// font lacks is rasterised there and then, placed in free space of the texture and
// uploaded as that block, so that what a new character costs does not depend on how many
// came before. A frame makes new glyphs for a bounded time; the rest follow in the next
// frames. Sizes are in points; glyphs are rasterised at points times the display's scale,
// so they stay sharp on a scaled display.
#pragma once

#include <string_view>
#include <vector>

#include "ui/shell/glyph_texture.h"

struct ImFontAtlas;
struct ImFont;

namespace halvic {

// Where the font files are looked for; tests point these elsewhere.
struct FontFiles {
    std::string_view text = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string_view color_emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    std::string_view symbols = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
    std::string_view cjk = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    // For the scripts none of the above has; the first that has a character gives it.
    std::string_view hangul = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    // Its NotoSans*-Regular.ttf, then its NotoSerif*-Regular.ttf, each in name order;
    // listed when a character first needs them.
    std::string_view scripts_folder = "/usr/share/fonts/truetype/noto";
};

// Rasterises, on a thread of its own, the first set of glyphs of every size at that scale
// (the default size's Latin-1 and symbols, the ASCII of the others), so that the next
// load_fonts and the sizes made after it take them from there. The window calls it before
// it opens, so that this runs while the window is made.
void prepare_fonts(float pixels_per_point, const FontFiles& files = {});

// Adds the fonts to the atlas and builds it, setting the 14-point font as the default; the
// atlas keeps its pixels as RGBA (colour glyphs join them). Each font file is read once
// per process and shared by every size. Never fails: what cannot be loaded is left out.
void load_fonts(ImFontAtlas& atlas, const FontFiles& files = {});

// The font of the view size closest to the size in points, made (with ASCII) when no text
// asked for that size before. Null when the current context's atlas is not load_fonts'.
ImFont* font_for_size(float points);

// Adds the characters of the text that the current font (ImGui::GetFont) lacks. Once
// load_fonts has run, the toolkit itself reports every character it measures or draws
// (third_party_glue/imgui_text_hook.h); this is for text that is measured with another
// font than the current one. A character no font has is looked for once.
void note_text(std::string_view utf8);
// The same for text drawn with that font (one of font_for_size's).
void note_text(std::string_view utf8, const ImFont* font);
void note_codepoint(char32_t codepoint);

// Pixels per point: glyphs are rasterised at points times this. A change marks the atlas
// for a rebuild; the caller sets io.FontGlobalScale to its inverse.
void set_font_scale(float pixels_per_point);
float font_scale();

// The largest texture side the renderer takes (8192 at most); the atlas grows no further.
void limit_font_texture(int max_side);

// True when a new scale waits for the rebuild, a glyph waits for the texture to grow, or
// the last frame left characters for the next ones (it ran out of time for new glyphs).
bool fonts_need_rebuild();

// Between frames (never between NewFrame and Render): builds the atlas of the last
// load_fonts again after a new scale, or grows its texture when a glyph found no room or
// little is free. True when it did either: the caller then uploads the whole texture, and
// builds the frame again if it was built already.
bool rebuild_fonts_if_needed();
// A glyph of the frame just built found the texture full: once it has grown
// (rebuild_fonts_if_needed), the frame built again has it.
bool glyphs_wait_for_room();

// The blocks of the atlas' pixels (io.Fonts->TexPixelsRGBA32, kept for the purpose) that
// new glyphs changed since the last call; the caller uploads them into the texture.
std::vector<TextureRegion> take_font_texture_changes();

}  // namespace halvic
