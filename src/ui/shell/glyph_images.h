// Glyphs as the font texture takes them, rasterised with FreeType: a text font's glyph
// made with the settings of the toolkit's FreeType builder (so that it is the glyph the
// builder would have baked), a colour emoji with a ring of transparent texels around it,
// and whole sets of glyphs rasterised at once on a thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "imgui.h"
#include "platform/image_decode.h"

namespace halvic {

// A font file's FreeType face with a size object for each pixel height it was asked to
// rasterise at, so that switching between sizes costs nothing.
struct FontFace {
    FT_Face face = nullptr;
    std::map<std::uint32_t, FT_Size> sizes;
};

// Makes the face rasterise at the pixel height, sized as the toolkit's builder sizes its
// fonts (the real ascender to descender height). False when FreeType refuses.
bool use_pixel_height(FontFace& face, std::uint32_t pixel_height);
// The ascent the builder gives a font of that pixel size whose first glyphs are the face's.
float ascent_at(FontFace& face, float pixels);

// A glyph as the texture takes it: a block of texels, where its own pixels sit in the
// block, where they are drawn relative to the pen at the line's top, and its advance.
struct GlyphImage {
    int width = 0, height = 0;  // of the block
    int inset = 0;              // texels around its own pixels in the block
    std::vector<std::uint32_t> texels;  // RGBA as the atlas holds them
    float x0 = 0, y0 = 0, advance = 0;
    bool coloured = false;
    bool snapped = true;  // the advance is rounded to whole pixels, as the builder does
    int own_width() const { return width - 2 * inset; }
    int own_height() const { return height - 2 * inset; }
};

// The face's glyph at the pixel size (fractions of a pixel dropped, as the builder does)
// for a font of that ascent: hinted, anti-aliased, no embedded bitmaps. None when the face
// lacks it or FreeType fails.
std::optional<GlyphImage> rasterised(FontFace& face, float pixels, float ascent, char32_t codepoint);

// A colour emoji, straight alpha, drawn from the pen at x 0 and that y, advancing its
// width and a pixel. Around it a ring of transparent texels carries the colours of their
// neighbours: sampled between texels (a scaled display, a glyph at half a pixel) the edge
// fades out instead of taking in grey, white or a neighbour in the atlas.
GlyphImage ringed_emoji(const DecodedImage& image, float y0);

// Characters of the text font at one pixel size, in toolkit ranges (pairs, 0 at the end).
struct GlyphSet {
    float pixels;
    const ImWchar* ranges;
};
// Glyphs by whole pixel height and character: sizes of the same whole height share them.
using RasterisedSets = std::map<std::pair<std::uint32_t, char32_t>, GlyphImage>;

// The sets' glyphs of the font in memory, rasterised with a FreeType library of its own,
// so that any thread may call it while the font data stays mapped.
RasterisedSets rasterise_sets(const unsigned char* data, std::size_t size, const std::vector<GlyphSet>& sets);

}  // namespace halvic
