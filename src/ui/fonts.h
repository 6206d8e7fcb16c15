// The fonts of the window: DejaVu Sans at every size the views use, with Symbola, Droid
// Sans Fallback (CJK), WenQuanYi Micro Hei (Hangul) and the Noto Sans fonts of the other
// scripts (Indic, Thai, Khmer, Ethiopic and the rest; Noto Serif where no Noto Sans has a
// script) merged in for what DejaVu lacks, and colour emoji from Noto Color Emoji as
// coloured glyphs. A missing text font falls back to the toolkit's built-in font; a
// missing merged font is left out.
//
// Only the default size, with Latin-1 and the views' own symbols, is baked up front.
// Other sizes are added with ASCII when a text first asks for them, any other character
// when a text first needs it: the text paths of the layout helpers note the
// characters the current font lacks, and between frames the atlas is built again with
// them (rebuild_fonts_if_needed). Sizes are in points; glyphs are rasterised at points
// times the display's scale, so they stay sharp on a scaled display.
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
    std::string_view cjk = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    // For the scripts none of the above has; the first that has a character gives it.
    std::string_view hangul = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    // Its NotoSans*-Regular.ttf, then its NotoSerif*-Regular.ttf, each in name order;
    // listed when a character first needs them.
    std::string_view scripts_folder = "/usr/share/fonts/truetype/noto";
};

// Adds the fonts to the atlas and builds it (RGBA, colour glyphs written in), setting the
// 14-point font as the default. Each font file is read once per process and shared by
// every size. Never fails: what cannot be loaded is left out.
void load_fonts(ImFontAtlas& atlas, const FontFiles& files = {});

// The font of the view size closest to the size in points. A size no text has asked
// for before is baked by the next rebuild; until then the nearest baked size stands in.
ImFont* font_for_size(float points);

// Notes the characters of the text that the current font (ImGui::GetFont) lacks, so that
// the next rebuild adds them. Once load_fonts has run, the toolkit itself reports every
// character it measures or draws (third_party_glue/imgui_text_hook.h); this is for text
// that is measured with another font than the current one. Each character is asked for
// once per size, whether or not any font has it.
void note_text(std::string_view utf8);
// The same for text drawn with that font (one of font_for_size's).
void note_text(std::string_view utf8, const ImFont* font);
void note_codepoint(char32_t codepoint);

// Pixels per point: glyphs are rasterised at points times this. A change marks the atlas
// for a rebuild; the caller sets io.FontGlobalScale to its inverse.
void set_font_scale(float pixels_per_point);
float font_scale();

// True when noted characters or a new scale wait for a rebuild.
bool fonts_need_rebuild();

// Between frames (never between NewFrame and Render): builds the atlas of the last
// load_fonts again when fonts_need_rebuild(). True when it did; the caller then uploads
// the texture again.
bool rebuild_fonts_if_needed();

}  // namespace halvic
