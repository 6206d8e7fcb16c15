#include "ui/fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "imgui.h"
#include "misc/freetype/imgui_freetype.h"
#include "platform/image_decode.h"

namespace halvic {

namespace {

// Every text size the views draw at; the 14-point font is the default.
constexpr std::array<float, 18> kTextSizes{9.5f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 13.8f,
                                           14.0f, 14.5f, 15.0f, 15.5f, 16.0f, 17.0f, 18.0f, 20.0f, 24.0f};
constexpr float kDefaultSize = 14.0f;
// Sizes of user text (messages, text fields), which also get the monochrome fallback.
constexpr std::array<float, 2> kUserTextSizes{13.8f, 14.0f};

// The emoji the views themselves show, drawn in colour.
constexpr std::array<char32_t, 16> kColorEmoji{0x2705,  0x2764,  0x1F399, 0x1F3A7, 0x1F440, 0x1F44D,
                                               0x1F4CA, 0x1F4CC, 0x1F4CE, 0x1F4DE, 0x1F507, 0x1F50A,
                                               0x1F525, 0x1F5BC, 0x1F602, 0x1F6AB};
// Asks for emoji presentation; takes no room of its own.
constexpr char32_t kVariationSelector16 = 0xFE0F;
// DejaVu's line: the ascent is about 0.8 of the font's height.
constexpr float kAscentShare = 0.8f;

// Labels of the views: Latin with the German letters, punctuation, and the few symbols
// the views draw. Baking every size with wider ranges would slow the start noticeably.
const ImWchar kLabelRanges[] = {0x0020, 0x017F, 0x2010, 0x2027, 0x2190, 0x2193, 0x21B3, 0x21B3, 0x2212, 0x2212,
                                0x22EF, 0x22EF, 0x25CE, 0x25CF, 0x2699, 0x2699, 0x2713, 0x2715, 0xFFFD, 0xFFFD, 0};
// User text (messages, text fields) may hold any of these.
const ImWchar kUserTextRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF,
                                   0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF, 0x2500, 0x25FF,
                                   0x2600, 0x26FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0};
// The emoji blocks; the symbol blocks before them come from DejaVu.
const ImWchar kSymbolRanges[] = {0x2B00, 0x2BFF, 0x1F300, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

std::vector<std::pair<float, ImFont*>> g_fonts;

// One colour emoji as Noto's bitmap strike holds it, straight alpha.
struct EmojiBitmap {
    char32_t codepoint;
    DecodedImage image;
};

std::vector<EmojiBitmap> rasterize_color_emoji(std::string_view path) {
    std::vector<EmojiBitmap> out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return out;
    FT_Face face = nullptr;
    const std::string file(path);
    // The bitmap font cannot be scaled by FreeType; take its strike and shrink it ourselves.
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
        if (FT_HAS_COLOR(face) && face->num_fixed_sizes > 0 && FT_Select_Size(face, 0) == 0) {
            for (char32_t codepoint : kColorEmoji) {
                if (FT_Load_Char(face, codepoint, FT_LOAD_COLOR) != 0) continue;
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) continue;
                EmojiBitmap emoji{codepoint, {}};
                emoji.image.width = bitmap.width;
                emoji.image.height = bitmap.rows;
                emoji.image.rgba.resize(std::size_t{bitmap.width} * bitmap.rows * 4);
                for (unsigned y = 0; y < bitmap.rows; ++y) {
                    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
                    for (unsigned x = 0; x < bitmap.width; ++x) {
                        const unsigned char* p = row + x * 4;  // premultiplied B, G, R, A
                        std::uint8_t* q = emoji.image.rgba.data() + (std::size_t{y} * bitmap.width + x) * 4;
                        const unsigned alpha = p[3];
                        auto straight = [alpha](unsigned c) {
                            return static_cast<std::uint8_t>(alpha ? std::min(255u, (c * 255 + alpha / 2) / alpha) : 0);
                        };
                        q[0] = straight(p[2]);
                        q[1] = straight(p[1]);
                        q[2] = straight(p[0]);
                        q[3] = static_cast<std::uint8_t>(alpha);
                    }
                }
                out.push_back(std::move(emoji));
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

struct PendingGlyph {
    int rect_id;
    ImFont* font;
    char32_t codepoint;
    DecodedImage pixels;  // empty for the zero-width selector
};

bool readable(std::string_view path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

}  // namespace

void load_fonts(ImFontAtlas& atlas, const FontFiles& files) {
    g_fonts.clear();
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

    ImFont* default_font = nullptr;
    if (readable(files.text)) {
        const bool have_symbols = readable(files.symbols);
        const std::string text_path(files.text);
        const std::string symbol_path(files.symbols);
        for (float size : kTextSizes) {
            ImFontConfig config;
            config.PixelSnapH = true;
            const bool user_text =
                std::find(kUserTextSizes.begin(), kUserTextSizes.end(), size) != kUserTextSizes.end();
            ImFont* font = atlas.AddFontFromFileTTF(text_path.c_str(), size, &config,
                                                    user_text ? kUserTextRanges : kLabelRanges);
            if (!font) continue;
            if (have_symbols && user_text) {
                ImFontConfig merge;
                merge.MergeMode = true;
                merge.PixelSnapH = true;
                atlas.AddFontFromFileTTF(symbol_path.c_str(), size, &merge, kSymbolRanges);
            }
            g_fonts.emplace_back(size, font);
            if (size == kDefaultSize) default_font = font;
        }
    }
    if (g_fonts.empty()) {
        default_font = atlas.AddFontDefault();
        g_fonts.emplace_back(default_font->FontSize, default_font);
    }

    std::vector<PendingGlyph> pending;
    const std::vector<EmojiBitmap> emoji =
        readable(files.color_emoji) ? rasterize_color_emoji(files.color_emoji) : std::vector<EmojiBitmap>{};
    for (const auto& [size, font] : g_fonts) {
        pending.push_back({atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(kVariationSelector16), 1, 1, 0.0f),
                           font, kVariationSelector16, {}});
        for (const EmojiBitmap& bitmap : emoji) {
            // A little smaller than the line, standing on the baseline like a capital.
            const auto height = static_cast<std::uint32_t>(std::max(1.0f, std::round(size * 0.95f)));
            const auto width = static_cast<std::uint32_t>(
                std::max(1.0, std::round(static_cast<double>(bitmap.image.width) * height / bitmap.image.height)));
            DecodedImage shrunk = resize_by_area(bitmap.image, PixelSize{width, height});
            const ImVec2 offset(0.5f, std::round(size * kAscentShare - height * 0.85f));
            const int id = atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(bitmap.codepoint),
                                                        static_cast<int>(width), static_cast<int>(height),
                                                        static_cast<float>(width) + 1.0f, offset);
            pending.push_back({id, font, bitmap.codepoint, std::move(shrunk)});
        }
    }

    if (!atlas.Build()) {
        // A font that FreeType rejected: start over with the built-in font alone.
        g_fonts.clear();
        atlas.Clear();
        default_font = atlas.AddFontDefault();
        g_fonts.emplace_back(default_font->FontSize, default_font);
        atlas.Build();
        pending.clear();
    }
    unsigned char* texture = nullptr;
    int texture_width = 0, texture_height = 0;
    atlas.GetTexDataAsRGBA32(&texture, &texture_width, &texture_height);
    for (PendingGlyph& glyph : pending) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect_id);
        if (!rect->IsPacked()) continue;
        for (int y = 0; y < rect->Height; ++y) {
            unsigned char* row = texture + (static_cast<std::size_t>(rect->Y + y) * texture_width + rect->X) * 4;
            for (int x = 0; x < rect->Width; ++x) {
                unsigned char* p = row + x * 4;
                if (glyph.pixels.rgba.empty()) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                } else {
                    const std::uint8_t* q = glyph.pixels.rgba.data() + (std::size_t(y) * glyph.pixels.width + x) * 4;
                    std::copy(q, q + 4, p);
                }
            }
        }
        if (!glyph.pixels.rgba.empty()) {
            if (auto* found = const_cast<ImFontGlyph*>(glyph.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph.codepoint)))) {
                found->Colored = 1;
            }
        }
    }
    ImGui::GetIO().FontDefault = default_font;
}

ImFont* font_for_size(float points) {
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const auto& [size, font] : g_fonts) {
        const float distance = std::fabs(size - points);
        if (!best || distance < best_distance) {
            best = font;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace halvic
