/*
 * Turns characters of a FreeType face, and decoded emoji images, into RGBA glyph images with their
 * offsets and advances. A face keeps one FreeType size per pixel height, and measuring or
 * rasterising first makes the wanted one active, so calls for different sizes can alternate on one
 * face. The batch function opens a face of its own and runs the same steps over whole character
 * ranges.
 */
#include "ui/shell/glyph_images.h"

#include <algorithm>

#include FT_SIZES_H

#include "imgui_internal.h"

namespace halvic {

bool use_pixel_height(FontFace& face, std::uint32_t pixel_height) {
    auto found = face.sizes.find(pixel_height);
    if (found != face.sizes.end()) return FT_Activate_Size(found->second) == 0;
    FT_Size size = nullptr;
    if (FT_New_Size(face.face, &size) != 0) return false;
    // The real-dimension request fits ascender to descender, not the em square, into the height,
    // given in 64ths of a pixel. It acts on the face's active size, so the new size is activated
    // first; only one that took the request is kept for later calls.
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = static_cast<FT_Long>(pixel_height) * 64;
    if (FT_Activate_Size(size) != 0 || FT_Request_Size(face.face, &request) != 0) {
        FT_Done_Size(size);
        return false;
    }
    face.sizes.emplace(pixel_height, size);
    return true;
}

// Rounds up to whole pixels: an ascender of 700 sixty-fourths (10.9 pixels) gives 11. The pixel
// height itself loses its fraction, so 18.7 is measured at 18.
float ascent_at(FontFace& face, float pixels) {
    if (!use_pixel_height(face, static_cast<std::uint32_t>(pixels))) return 0;
    return static_cast<float>((face.face->size->metrics.ascender + 63) / 64);
}

std::optional<GlyphImage> rasterised(FontFace& face, float pixels, float ascent, char32_t codepoint) {
    if (!use_pixel_height(face, static_cast<std::uint32_t>(pixels))) return std::nullopt;
    const FT_UInt index = FT_Get_Char_Index(face.face, codepoint);
    // Index 0 is the font's missing-glyph box; returning nothing instead lets the caller tell that
    // the font lacks the character.
    if (index == 0 || FT_Load_Glyph(face.face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) {
        return std::nullopt;
    }
    FT_GlyphSlot slot = face.face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphImage glyph;
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.x0 = static_cast<float>(slot->bitmap_left);
    // FreeType measures the bitmap's top upwards from the baseline, while y0 runs down from the
    // top of the line: with an ascent of 14 and a top of 11, y0 is 3. A blank such as the space
    // has no texels but keeps its advance.
    glyph.y0 = static_cast<float>(-slot->bitmap_top) + IM_ROUND(ascent);
    glyph.advance = static_cast<float>((slot->advance.x + 63) / 64);
    glyph.texels.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
    for (int y = 0; y < glyph.height; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < glyph.width; ++x) {
            // One-bit bitmaps hold eight pixels a byte, leftmost in the highest bit: x = 10 is bit
            // 5 of byte 1.
            const unsigned alpha = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255u
                                                                           : row[x];
            glyph.texels[static_cast<std::size_t>(y) * glyph.width + x] = IM_COL32(255, 255, 255, alpha);
        }
    }
    return glyph;
}

// Surrounds the image with a transparent ring one texel wide, so 32 by 32 becomes 34 by 34. Linear
// filtering blends the colour of transparent texels into the edge, which would show as a pale
// fringe if they stayed white.
GlyphImage ringed_emoji(const DecodedImage& image, float y0) {
    GlyphImage glyph;
    glyph.inset = 1;
    glyph.width = static_cast<int>(image.width) + 2;
    glyph.height = static_cast<int>(image.height) + 2;
    glyph.y0 = y0;
    glyph.advance = static_cast<float>(image.width) + 1.0f;
    glyph.coloured = true;
    glyph.snapped = false;
    std::vector<std::uint32_t> own(static_cast<std::size_t>(glyph.width) * glyph.height, IM_COL32(255, 255, 255, 0));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.rgba.data() + (std::size_t{y} * image.width + x) * 4;
            own[(y + 1) * static_cast<std::size_t>(glyph.width) + x + 1] = IM_COL32(p[0], p[1], p[2], p[3]);
        }
    }
    // Each transparent texel takes the colour of its visible neighbours, weighted by their alpha.
    glyph.texels = own;
    for (int y = 0; y < glyph.height; ++y) {
        for (int x = 0; x < glyph.width; ++x) {
            // Neighbours are read from the untouched copy, so filled colours do not spread on from
            // texel to texel.
            if (own[static_cast<std::size_t>(y) * glyph.width + x] >> IM_COL32_A_SHIFT) continue;
            unsigned r = 0, g = 0, b = 0, weight = 0;
            for (int ny = std::max(0, y - 1); ny <= std::min(glyph.height - 1, y + 1); ++ny) {
                for (int nx = std::max(0, x - 1); nx <= std::min(glyph.width - 1, x + 1); ++nx) {
                    const std::uint32_t n = own[static_cast<std::size_t>(ny) * glyph.width + nx];
                    const unsigned a = n >> IM_COL32_A_SHIFT & 0xFF;
                    r += (n >> IM_COL32_R_SHIFT & 0xFF) * a;
                    g += (n >> IM_COL32_G_SHIFT & 0xFF) * a;
                    b += (n >> IM_COL32_B_SHIFT & 0xFF) * a;
                    weight += a;
                }
            }
            if (weight > 0) {
                // Half the weight is added to round to nearest. Red at alpha 255 beside blue at
                // alpha 85 weighs 340 and gives red 191, blue 64; alpha stays 0.
                glyph.texels[static_cast<std::size_t>(y) * glyph.width + x] =
                    IM_COL32((r + weight / 2) / weight, (g + weight / 2) / weight, (b + weight / 2) / weight, 0);
            }
        }
    }
    return glyph;
}

// The data must outlive the call's face, as FreeType reads it in place. A font that cannot be
// opened gives an empty result.
RasterisedSets rasterise_sets(const unsigned char* data, std::size_t size, const std::vector<GlyphSet>& sets) {
    RasterisedSets glyphs;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return glyphs;
    FontFace face;
    if (FT_New_Memory_Face(library, data, static_cast<FT_Long>(size), 0, &face.face) == 0 &&
        FT_Select_Charmap(face.face, FT_ENCODING_UNICODE) == 0) {
        for (const GlyphSet& set : sets) {
            const float ascent = ascent_at(face, set.pixels);
            for (const ImWchar* range = set.ranges; range[0]; range += 2) {
                // The counter is wider than a 16-bit ImWchar, so a range ending at 0xFFFF still
                // ends.
                for (char32_t c = range[0]; c <= range[1]; ++c) {
                    // Keyed by whole pixels, as the rasteriser uses them: sets at 18.2 and 18.9
                    // share entries, and the first one's glyph stays.
                    const auto key = std::make_pair(static_cast<std::uint32_t>(set.pixels), c);
                    if (glyphs.count(key)) continue;
                    if (auto glyph = rasterised(face, set.pixels, ascent, c)) glyphs.emplace(key, std::move(*glyph));
                }
            }
        }
    }
    if (face.face) FT_Done_Face(face.face);
    FT_Done_FreeType(library);
    return glyphs;
}

}  // namespace halvic
