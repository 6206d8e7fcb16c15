#include "ui/shell/fonts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_text_hook.h"
#include "misc/freetype/imgui_freetype.h"
#include "platform/image_decode.h"
#include "ui/shell/glyph_images.h"
#include "ui/shell/glyph_texture.h"

namespace halvic {

namespace {

// Every text size the views draw at; the 14-point font is the default.
constexpr std::array<float, 18> kTextSizes{9.5f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 13.8f,
                                           14.0f, 14.5f, 15.0f, 15.5f, 16.0f, 17.0f, 18.0f, 20.0f, 24.0f};
constexpr float kDefaultSize = 14.0f;

// The emoji of the views below U+1F000 that are drawn in colour; everything from U+1F000
// that Noto Color Emoji has is drawn in colour too.
constexpr std::array<char32_t, 2> kColorEmojiBelowPlane{0x2705, 0x2764};
constexpr char32_t kFirstEmojiBlock = 0x1F000;
// Asks for emoji presentation; takes no room of its own.
constexpr char32_t kVariationSelector16 = 0xFE0F;
// DejaVu's line: the ascent is about 0.8 of the font's height.
constexpr float kAscentShare = 0.8f;

// What a size has from the start: the default size Latin-1 with the German letters,
// punctuation and the few symbols the views draw, every other size ASCII. Any other
// character joins a size when a text first needs it.
constexpr ImWchar kBaseRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x21B3, 0x21B3, 0x2212, 0x2212,
                                   0x22EF, 0x22EF, 0x25CE, 0x25CF, 0x2699, 0x2699, 0x2713, 0x2715, 0};
constexpr ImWchar kAsciiRange[] = {0x0020, 0x007E, 0};
// The toolkit's builder bakes only the space: it lays out the toolkit's own texels (the
// white pixel, the lines); every glyph is made here.
constexpr ImWchar kSpaceRange[] = {0x0020, 0x0020, 0};

// New glyphs are made while a frame is built, when a text first needs them: this many
// whatever they take, more only while the frame has spent less than this time on them,
// so that a text with thousands of new characters shows them over several frames instead
// of holding one.
constexpr int kGlyphsPerFrameAlways = 32;
constexpr auto kGlyphTimePerFrame = std::chrono::milliseconds(20);

// The texture the atlas starts in: room for the sizes and characters of a window's first
// frames without growing it.
constexpr int kFirstTextureWidth = 1024;
constexpr int kFirstTextureHeight = 512;
// Glyphs rasterised ahead are kept for the sizes the first frames ask for, no longer.
constexpr int kFramesKeepingPreparedGlyphs = 120;
// Between frames a texture grows when less is free than this share of it, or than twice
// what the last frame placed, so that a frame's new glyphs seldom find it full.
constexpr long kFreeShareBeforeGrowing = 8;

// In the default size's set (ASCII included).
bool in_base_ranges(char32_t codepoint) {
    for (std::size_t i = 0; i + 2 < std::size(kBaseRanges); i += 2) {
        if (codepoint >= kBaseRanges[i] && codepoint <= kBaseRanges[i + 1]) return true;
    }
    return false;
}

const ImWchar* first_set(float points) { return points == kDefaultSize ? kBaseRanges : kAsciiRange; }

// The scale the glyphs are made at: 1 for an implausible one. Glyphs rasterised ahead are
// used only at the scale set_font_scale then sets.
float usable_scale(float pixels_per_point) {
    return pixels_per_point > 0.25f && pixels_per_point < 16.0f ? pixels_per_point : 1.0f;
}

// A font file mapped read-only for the life of the process: every size and the emoji
// rasteriser read the same pages, and only the pages used become resident.
struct MappedFont {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool usable() const { return data != nullptr; }
};

// Every font file mapped so far, by path; a file that could not be mapped is kept as
// unusable, so that it is tried once.
std::map<std::string, MappedFont>& mapped_fonts() {
    static std::map<std::string, MappedFont> mapped;
    return mapped;
}

const MappedFont& mapped_font(const std::string& path) {
    auto& mapped = mapped_fonts();
    if (auto found = mapped.find(path); found != mapped.end()) return found->second;
    MappedFont font;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                font.data = static_cast<const unsigned char*>(data);
                font.size = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    return mapped.emplace(path, font).first->second;
}

// A set of characters, one bit each.
class CodepointSet {
public:
    bool contains(char32_t codepoint) const {
        const std::size_t word = codepoint / 64;
        return word < bits_.size() && (bits_[word] >> (codepoint % 64) & 1) != 0;
    }
    void insert(char32_t codepoint) {
        const std::size_t word = codepoint / 64;
        if (word >= bits_.size()) bits_.resize(word + 1, 0);
        bits_[word] |= std::uint64_t{1} << (codepoint % 64);
    }
    void clear() { bits_.clear(); }

private:
    std::vector<std::uint64_t> bits_;
};

// The first sets of the text font rasterised ahead on a thread of their own (prepare_fonts).
struct PreparedGlyphs {
    std::string text;  // the text font's path
    float scale = 0;
    RasterisedSets glyphs;
};

// One size: its font, made when a text first asks for the size.
struct SizeEntry {
    float points = 0;
    ImFont* font = nullptr;
    // What the glyphs of a size made here are added with (its ImFont::ConfigData); the
    // default size's are the toolkit builder's.
    ImFontConfig config;
    bool set_missing = false;  // some of its first set found no room when it was made
};

struct FontState {
    ImFontAtlas* atlas = nullptr;
    // The first font's data of the atlas last built: tells that atlas from another one
    // made at the same address after a context went.
    const void* stamp = nullptr;
    bool builtin = false;  // the toolkit's own font stands in for the missing text font
    std::string text, color_emoji;
    std::vector<std::string> merged;  // in the order they are asked for a character
    std::string scripts_folder;       // its fonts join `merged` when first needed
    bool scripts_listed = false;
    float scale = 1.0f;
    bool rebuild_wanted = false;  // a new scale
    std::vector<SizeEntry> sizes;  // never resized while fonts point into it

    GlyphTexture texture;
    int max_texture_side = 8192;
    bool room_wanted = false;  // a glyph found no room: the texture grows between frames
    bool texture_full = false;  // and it could not grow
    CodepointSet absent;       // no font gives these (or the texture is at its largest and full)
    // The frame whose new glyphs are counted, what they took, and the last frame that left
    // some for later.
    int budget_frame = -1;
    int glyphs_in_frame = 0;
    std::chrono::steady_clock::duration glyph_time{};
    long placed_in_frame = 0;  // texels
    int deferred_frame = -1;

    // What prepare_fonts' thread rasterises, then what it did: taken as sizes are made,
    // dropped after the first frames.
    std::future<PreparedGlyphs> preparing;
    PreparedGlyphs prepared;

    FT_Library library = nullptr;
    FT_Face emoji_face = nullptr;  // Noto Color Emoji at its bitmap strike
    bool emoji_tried = false;
    std::map<std::string, FontFace> faces;
};

FontState g_state;

bool init_library() { return g_state.library || FT_Init_FreeType(&g_state.library) == 0; }

// The font file's face, opened once; null when it cannot be read.
FontFace* face_of(const std::string& path) {
    FontState& s = g_state;
    auto found = s.faces.find(path);
    if (found == s.faces.end()) {
        FontFace face;
        const MappedFont& file = mapped_font(path);
        if (!file.usable() || !init_library() ||
            FT_New_Memory_Face(s.library, file.data, static_cast<FT_Long>(file.size), 0, &face.face) != 0) {
            face.face = nullptr;
        } else if (FT_Select_Charmap(face.face, FT_ENCODING_UNICODE) != 0) {
            FT_Done_Face(face.face);
            face.face = nullptr;
        }
        found = s.faces.emplace(path, std::move(face)).first;
    }
    return found->second.face ? &found->second : nullptr;
}

// Whether the font file has a glyph for the character; false when it cannot be read.
bool font_has(const std::string& path, char32_t codepoint) {
    FontFace* face = face_of(path);
    return face && FT_Get_Char_Index(face->face, codepoint) != 0;
}

// The share of a font's pixel size that its em takes: the toolkit sizes a font by its
// ascender to descender height, which some scripts' fonts make tall for their stacked
// marks. 1 when unknown.
float em_share(const std::string& path) {
    FontFace* font = face_of(path);
    if (!font) return 1.0f;
    const FT_Face face = font->face;
    if (face->units_per_EM == 0 || face->ascender <= face->descender) return 1.0f;
    return static_cast<float>(face->units_per_EM) / static_cast<float>(face->ascender - face->descender);
}

// The pixel size at which a merged font's em equals the text font's em at `pixels`, so
// that every script's letters come out as large as the Latin ones. Bounded, so that a
// font with odd metrics can neither vanish nor fill the line many times over.
float merged_pixels(const std::string& merged_path, const std::string& text_path, float pixels) {
    const float ratio = em_share(text_path) / em_share(merged_path);
    return pixels * std::clamp(ratio, 0.5f, 3.0f);
}

// The regular Noto fonts of the scripts, sans before serif, each in name order; the
// Latin, monospaced and display faces are left to DejaVu.
std::vector<std::string> script_fonts(const std::string& folder) {
    std::vector<std::string> sans, serif;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.ends_with("-Regular.ttf") || name.starts_with("NotoSansMono") ||
            name.starts_with("NotoSansDisplay") || name.starts_with("NotoSerifDisplay") ||
            name == "NotoSans-Regular.ttf" || name == "NotoSerif-Regular.ttf") {
            continue;
        }
        if (name.starts_with("NotoSans")) {
            sans.push_back(item.path().string());
        } else if (name.starts_with("NotoSerif")) {
            serif.push_back(item.path().string());
        }
    }
    std::sort(sans.begin(), sans.end());
    std::sort(serif.begin(), serif.end());
    sans.insert(sans.end(), serif.begin(), serif.end());
    return sans;
}

// The merged font that gives the character: its index in `merged`, or none. The script
// fonts are listed the first time a character is in none of the others.
std::optional<std::size_t> merged_font_for(char32_t codepoint) {
    FontState& s = g_state;
    for (std::size_t i = 0;; ++i) {
        if (i == s.merged.size()) {
            if (s.scripts_listed || s.scripts_folder.empty()) return std::nullopt;
            s.scripts_listed = true;
            for (std::string& path : script_fonts(s.scripts_folder)) s.merged.push_back(std::move(path));
            if (i == s.merged.size()) return std::nullopt;
        }
        if (font_has(s.merged[i], codepoint)) return i;
    }
}

FT_Face emoji_face() {
    FontState& s = g_state;
    if (s.emoji_tried) return s.emoji_face;
    s.emoji_tried = true;
    const MappedFont& file = mapped_font(s.color_emoji);
    if (!file.usable()) return nullptr;
    if (!init_library()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(s.library, file.data, static_cast<FT_Long>(file.size), 0, &face) != 0) return nullptr;
    // The bitmap font cannot be scaled by FreeType; take its strike and shrink it ourselves.
    if (!FT_HAS_COLOR(face) || face->num_fixed_sizes <= 0 || FT_Select_Size(face, 0) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    s.emoji_face = face;
    return face;
}

bool drawn_in_colour(char32_t codepoint) {
    if (codepoint < kFirstEmojiBlock &&
        std::find(kColorEmojiBelowPlane.begin(), kColorEmojiBelowPlane.end(), codepoint) == kColorEmojiBelowPlane.end()) {
        return false;
    }
    FT_Face face = emoji_face();
    return face && FT_Get_Char_Index(face, codepoint) != 0;
}

// The emoji as Noto's strike holds it, straight alpha; empty when it has none.
DecodedImage emoji_strike(char32_t codepoint) {
    DecodedImage image;
    FT_Face face = emoji_face();
    if (!face || FT_Load_Char(face, codepoint, FT_LOAD_COLOR) != 0) return image;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0) return image;
    image.width = bitmap.width;
    image.height = bitmap.rows;
    image.rgba.resize(std::size_t{bitmap.width} * bitmap.rows * 4);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            const unsigned char* p = row + x * 4;  // premultiplied B, G, R, A
            std::uint8_t* q = image.rgba.data() + (std::size_t{y} * bitmap.width + x) * 4;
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
    return image;
}

DecodedImage shrunk_emoji(char32_t codepoint, std::uint32_t height) {
    DecodedImage strike = emoji_strike(codepoint);
    if (strike.rgba.empty()) return strike;
    const auto width = static_cast<std::uint32_t>(
        std::max(1.0, std::round(static_cast<double>(strike.width) * height / strike.height)));
    return resize_by_area(strike, PixelSize{width, height});
}

// The colour emoji a little smaller than the line, standing on the baseline like a
// capital.
std::optional<GlyphImage> colour_emoji(char32_t codepoint, float pixels) {
    const auto height = static_cast<std::uint32_t>(std::max(1.0f, std::round(pixels * 0.95f)));
    const DecodedImage image = shrunk_emoji(codepoint, height);
    if (image.rgba.empty()) return std::nullopt;
    return ringed_emoji(image, std::round(pixels * kAscentShare - static_cast<float>(height) * 0.85f));
}

// Makes the glyph just added findable, as ImFont::BuildLookupTable would, without
// walking every glyph of the font again.
void index_last_glyph(ImFont& font) {
    const ImFontGlyph& glyph = font.Glyphs.back();
    const int codepoint = static_cast<int>(glyph.Codepoint);
    if (codepoint >= font.IndexLookup.Size) {
        const int old_size = font.IndexAdvanceX.Size;
        font.GrowIndex(codepoint + 1);
        for (int i = old_size; i < codepoint; ++i) font.IndexAdvanceX[i] = font.FallbackAdvanceX;
    }
    font.IndexAdvanceX[codepoint] = glyph.AdvanceX;
    font.IndexLookup[codepoint] = static_cast<ImWchar>(font.Glyphs.Size - 1);
    const int page = codepoint / 4096;
    font.Used4kPagesMap[page >> 3] |= static_cast<ImU8>(1 << (page & 7));
    if (codepoint == 0x2026 && font.EllipsisChar == static_cast<ImWchar>(-1)) font.EllipsisChar = 0x2026;
    font.DirtyLookupTables = false;
}

// Adds the glyph to the font: its texels into free space of the texture (none for an
// empty glyph), its place into the font. False when the texture has no room for it.
bool add_to_font(ImFont& font, char32_t codepoint, const GlyphImage& glyph) {
    FontState& s = g_state;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    if (glyph.width > 0 && glyph.height > 0) {
        const int padding = s.atlas->TexGlyphPadding;
        const auto block = s.texture.reserve(glyph.width + padding, glyph.height + padding);
        if (!block) return false;
        const TextureRegion region{block->x + padding, block->y + padding, glyph.width, glyph.height};
        for (int y = 0; y < glyph.height; ++y) {
            std::copy_n(glyph.texels.data() + static_cast<std::size_t>(y) * glyph.width, glyph.width,
                        s.texture.pixel(region.x, region.y + y));
        }
        s.texture.mark_changed(region);
        s.placed_in_frame += static_cast<long>(glyph.width + padding) * (glyph.height + padding);
        const float width = static_cast<float>(s.texture.width()), height = static_cast<float>(s.texture.height());
        u0 = static_cast<float>(region.x + glyph.inset) / width;
        v0 = static_cast<float>(region.y + glyph.inset) / height;
        u1 = static_cast<float>(region.x + glyph.inset + glyph.own_width()) / width;
        v1 = static_cast<float>(region.y + glyph.inset + glyph.own_height()) / height;
    }
    // The fallback glyph is found by pointer: it must follow the glyphs if they move.
    const std::ptrdiff_t fallback = font.FallbackGlyph ? font.FallbackGlyph - font.Glyphs.Data : -1;
    font.AddGlyph(glyph.snapped ? font.ConfigData : nullptr, static_cast<ImWchar>(codepoint), glyph.x0, glyph.y0,
                  glyph.x0 + static_cast<float>(glyph.own_width()), glyph.y0 + static_cast<float>(glyph.own_height()),
                  u0, v0, u1, v1, glyph.advance);
    if (fallback >= 0) font.FallbackGlyph = font.Glyphs.Data + fallback;
    font.Glyphs.back().Colored = glyph.coloured;
    index_last_glyph(font);
    return true;
}

// The text font's glyph at the pixel size, if it was rasterised ahead. Sizes of the same
// whole pixel height share it.
std::optional<GlyphImage> prepared_glyph(float pixels, char32_t codepoint) {
    const auto& glyphs = g_state.prepared.glyphs;
    const auto found = glyphs.find({static_cast<std::uint32_t>(pixels), codepoint});
    if (found == glyphs.end()) return std::nullopt;
    return found->second;
}

std::optional<GlyphImage> rasterised_from(const std::string& path, float pixels, float ascent, char32_t codepoint) {
    FontFace* face = face_of(path);
    return face ? rasterised(*face, pixels, ascent, codepoint) : std::nullopt;
}

enum class Made { Added, NoRoom, Absent };

// Makes the character's glyph at the size, from the first font that has it: the colour
// emoji, the text font (alone for the default size's set), the merged fonts in order.
Made make_glyph(SizeEntry& entry, char32_t codepoint) {
    FontState& s = g_state;
    const float pixels = entry.points * s.scale;
    std::optional<GlyphImage> glyph;
    if (codepoint == kVariationSelector16) {
        glyph = GlyphImage{};
        glyph->snapped = false;
    } else if (drawn_in_colour(codepoint)) {
        glyph = colour_emoji(codepoint, pixels);
    } else if (in_base_ranges(codepoint) || font_has(s.text, codepoint)) {
        glyph = prepared_glyph(pixels, codepoint);
        if (!glyph) glyph = rasterised_from(s.text, pixels, entry.font->Ascent, codepoint);
    } else if (const auto merged = merged_font_for(codepoint)) {
        const std::string& path = s.merged[*merged];
        glyph = rasterised_from(path, merged_pixels(path, s.text, pixels), entry.font->Ascent, codepoint);
    }
    if (!glyph) return Made::Absent;
    return add_to_font(*entry.font, codepoint, *glyph) ? Made::Added : Made::NoRoom;
}

// A glyph found no room: the texture grows between frames, unless it is at its largest;
// then the character goes without until the next rebuild. True when it is to be tried again.
bool no_room_for(char32_t codepoint) {
    FontState& s = g_state;
    if (s.texture_full) {
        s.absent.insert(codepoint);
        return false;
    }
    s.room_wanted = true;
    return true;
}

// The first set of a size, all of it when the size is made, later what found no room then.
void complete_first_set(SizeEntry& entry) {
    entry.set_missing = false;
    for (const ImWchar* range = first_set(entry.points); range[0]; range += 2) {
        for (char32_t c = range[0]; c <= range[1]; ++c) {
            if (entry.font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
            if (make_glyph(entry, c) == Made::NoRoom && no_room_for(c)) entry.set_missing = true;
        }
    }
    // Its fallback and ellipsis glyphs, which it lacked before.
    entry.font->BuildLookupTable();
}

// A new size's font, with its first set, sized as the toolkit's builder sizes the default one.
void make_size(SizeEntry& entry) {
    FontState& s = g_state;
    FontFace* text = face_of(s.text);
    const float pixels = entry.points * s.scale;
    if (!text || !use_pixel_height(*text, static_cast<std::uint32_t>(pixels))) return;
    const FT_Size_Metrics& metrics = text->face->size->metrics;
    entry.config = ImFontConfig();
    entry.config.SizePixels = pixels;
    entry.config.PixelSnapH = true;
    ImFont* font = IM_NEW(ImFont);
    font->FontSize = pixels;
    font->ConfigData = &entry.config;
    font->ConfigDataCount = 1;
    font->ContainerAtlas = s.atlas;
    font->Ascent = static_cast<float>((metrics.ascender + 63) / 64);
    font->Descent = static_cast<float>((metrics.descender + 63) / 64);
    entry.config.DstFont = font;
    ImFormatString(entry.config.Name, IM_ARRAYSIZE(entry.config.Name), "DejaVu %.1f pt", entry.points);
    s.atlas->Fonts.push_back(font);
    entry.font = font;
    complete_first_set(entry);
}

ImFont* add_memory_font(ImFontAtlas& atlas, const MappedFont& file, float pixels, const ImWchar* ranges) {
    ImFontConfig config;
    config.PixelSnapH = true;
    // The toolkit copies font data it does not own (the whole file). It is told it owns
    // the mapping, so that it reads it in place, and is told otherwise after the build
    // (disown_mapped_fonts), so that it never frees it.
    config.FontDataOwnedByAtlas = true;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data), static_cast<int>(file.size), pixels,
                                      &config, ranges);
}

// Whether the atlas reads this font data from one of our mappings. Only the mappings
// made so far are compared, so that no listed font is mapped just for the comparison.
bool is_mapped(const void* data) {
    for (const auto& [path, font] : mapped_fonts()) {
        if (font.usable() && data == font.data) return true;
    }
    return false;
}

// The atlas frees the data of the fonts it owns when cleared or destroyed; the mappings
// stay for the process.
void disown_mapped_fonts(ImFontAtlas& atlas) {
    for (ImFontConfig& config : atlas.ConfigData) {
        if (is_mapped(config.FontData)) config.FontDataOwnedByAtlas = false;
    }
}

void use_builtin_font(ImFontAtlas& atlas) {
    FontState& s = g_state;
    atlas.Clear();
    ImFontConfig config;
    config.SizePixels = std::round(13.0f * s.scale);
    ImFont* font = atlas.AddFontDefault(&config);
    s.sizes.resize(1);
    s.sizes[0].points = 13.0f;
    s.sizes[0].font = font;
    s.builtin = true;
    atlas.Build();
    s.texture.adopt(atlas, 0, 0);
    s.stamp = atlas.ConfigData[0].FontData;
    ImGui::GetIO().FontDefault = font;
}

// The atlas from scratch: the toolkit's FreeType builder lays out its own texels with the
// default size's space, the default size's set is made at once, every other size and
// character when a text asks for it.
void build_atlas() {
    FontState& s = g_state;
    ImFontAtlas& atlas = *s.atlas;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    s.rebuild_wanted = false;
    s.room_wanted = false;
    s.texture_full = false;
    if (s.prepared.scale != s.scale) s.prepared = {};
    s.absent.clear();
    for (SizeEntry& entry : s.sizes) {
        entry.font = nullptr;
        entry.set_missing = false;
    }
    s.texture.set_max_side(s.max_texture_side);

    const MappedFont& text = mapped_font(s.text);
    if (!text.usable()) {
        use_builtin_font(atlas);
        return;
    }
    ImFont* base = add_memory_font(atlas, text, kDefaultSize * s.scale, kSpaceRange);
    const bool built = atlas.Build();
    disown_mapped_fonts(atlas);
    if (!built) {
        // A font that FreeType rejected: the built-in font alone.
        use_builtin_font(atlas);
        return;
    }
    s.builtin = false;
    s.texture.adopt(atlas, kFirstTextureWidth, kFirstTextureHeight);
    s.stamp = atlas.ConfigData[0].FontData;
    ImGui::GetIO().FontDefault = base;
    for (SizeEntry& entry : s.sizes) {
        if (entry.points != kDefaultSize) continue;
        entry.font = base;
        complete_first_set(entry);
    }
}

// The current context's atlas is the one load_fonts filled last.
bool atlas_is_ours() {
    const FontState& s = g_state;
    if (!s.atlas || !ImGui::GetCurrentContext() || ImGui::GetIO().Fonts != s.atlas) return false;
    return !s.atlas->ConfigData.empty() && s.atlas->ConfigData[0].FontData == s.stamp;
}

SizeEntry* entry_of(const ImFont* font) {
    for (SizeEntry& entry : g_state.sizes) {
        if (entry.font == font) return &entry;
    }
    return nullptr;
}

// Whether the frame being built may make another glyph.
bool may_make_glyph() {
    FontState& s = g_state;
    const int frame = ImGui::GetFrameCount();
    if (frame != s.budget_frame) {
        s.budget_frame = frame;
        s.glyphs_in_frame = 0;
        s.glyph_time = {};
        s.placed_in_frame = 0;
    }
    if (s.glyphs_in_frame < kGlyphsPerFrameAlways || s.glyph_time < kGlyphTimePerFrame) return true;
    s.deferred_frame = frame;
    return false;
}

void note_codepoint_in(const ImFont* font, char32_t codepoint) {
    // ASCII is always there; control characters have no glyph.
    if (codepoint < 0xA0 || codepoint > 0x10FFFF) return;
    if (!font || font->FindGlyphNoFallback(static_cast<ImWchar>(codepoint))) return;
    FontState& s = g_state;
    if (s.absent.contains(codepoint) || s.builtin || !atlas_is_ours()) return;
    SizeEntry* entry = entry_of(font);
    // A glyph that found no room waits until the texture has grown.
    if (!entry || s.room_wanted || !may_make_glyph()) return;
    const auto started = std::chrono::steady_clock::now();
    const Made made = make_glyph(*entry, codepoint);
    s.glyph_time += std::chrono::steady_clock::now() - started;
    ++s.glyphs_in_frame;
    if (made == Made::Absent) s.absent.insert(codepoint);
    if (made == Made::NoRoom) no_room_for(codepoint);
}

}  // namespace

void prepare_fonts(float pixels_per_point, const FontFiles& files) {
    FontState& s = g_state;
    pixels_per_point = usable_scale(pixels_per_point);
    std::string text(files.text);
    const MappedFont& file = mapped_font(text);
    if (!file.usable() || s.preparing.valid()) return;
    std::vector<GlyphSet> sets;
    for (float points : kTextSizes) sets.push_back({points * pixels_per_point, first_set(points)});
    s.preparing = std::async(std::launch::async, [text = std::move(text), data = file.data, size = file.size,
                                                  pixels_per_point, sets = std::move(sets)]() mutable {
        return PreparedGlyphs{std::move(text), pixels_per_point, rasterise_sets(data, size, sets)};
    });
}

void load_fonts(ImFontAtlas& atlas, const FontFiles& files) {
    FontState& s = g_state;
    s.atlas = &atlas;
    // Every character the toolkit measures or draws is asked for, not only the texts that
    // our own helpers hand over.
    halvic_text_char_hook = [](unsigned int codepoint) { note_codepoint(static_cast<char32_t>(codepoint)); };
    s.text = files.text;
    for (auto& [path, face] : s.faces) {
        if (face.face) FT_Done_Face(face.face);  // with its sizes
    }
    s.faces.clear();
    s.merged.clear();
    for (std::string_view path : {files.symbols, files.cjk, files.hangul}) {
        if (!path.empty()) s.merged.emplace_back(path);
    }
    s.scripts_folder = files.scripts_folder;
    s.scripts_listed = false;
    if (s.color_emoji != files.color_emoji) {
        if (s.emoji_face) FT_Done_Face(s.emoji_face);
        s.emoji_face = nullptr;
        s.emoji_tried = false;
        s.color_emoji = files.color_emoji;
    }
    if (s.preparing.valid()) s.prepared = s.preparing.get();
    if (s.prepared.text != s.text || s.prepared.scale != s.scale) s.prepared = {};
    s.sizes.clear();
    s.sizes.reserve(kTextSizes.size());
    for (float size : kTextSizes) {
        SizeEntry entry;
        entry.points = size;
        s.sizes.push_back(std::move(entry));
    }
    s.budget_frame = s.deferred_frame = -1;
    build_atlas();
}

ImFont* font_for_size(float points) {
    SizeEntry* nearest = nullptr;
    for (SizeEntry& entry : g_state.sizes) {
        if (!nearest || std::fabs(entry.points - points) < std::fabs(nearest->points - points)) nearest = &entry;
    }
    if (!nearest || !atlas_is_ours()) return nullptr;
    if (!nearest->font) make_size(*nearest);
    return nearest->font ? nearest->font : ImGui::GetIO().FontDefault;
}

void note_codepoint(char32_t codepoint) { note_codepoint_in(ImGui::GetFont(), codepoint); }

void note_text(std::string_view utf8) { note_text(utf8, ImGui::GetFont()); }

void note_text(std::string_view utf8, const ImFont* font) {
    const char* at = utf8.data();
    const char* end = at + utf8.size();
    while (at < end) {
        if (static_cast<unsigned char>(*at) < 0x80) {  // ASCII is always there
            ++at;
            continue;
        }
        unsigned int codepoint = 0;
        const int length = ImTextCharFromUtf8(&codepoint, at, end);
        if (length <= 0) break;
        at += length;
        note_codepoint_in(font, codepoint);
    }
}

void set_font_scale(float pixels_per_point) {
    pixels_per_point = usable_scale(pixels_per_point);
    if (pixels_per_point == g_state.scale) return;
    g_state.scale = pixels_per_point;
    g_state.rebuild_wanted = true;
}

float font_scale() { return g_state.scale; }

void limit_font_texture(int max_side) {
    if (max_side < 1024) return;  // what every OpenGL 3 context must take
    g_state.max_texture_side = std::min(max_side, 8192);
    g_state.texture.set_max_side(g_state.max_texture_side);
}

bool fonts_need_rebuild() {
    const FontState& s = g_state;
    if (!atlas_is_ours()) return false;
    if (s.rebuild_wanted || s.room_wanted) return true;
    return s.deferred_frame >= 0 && s.deferred_frame == ImGui::GetFrameCount();
}

bool rebuild_fonts_if_needed() {
    FontState& s = g_state;
    if (!atlas_is_ours()) return false;
    if (!s.prepared.glyphs.empty() && ImGui::GetFrameCount() > kFramesKeepingPreparedGlyphs) s.prepared = {};
    if (s.rebuild_wanted) {
        build_atlas();
        return true;
    }
    if (s.builtin) return false;
    const long area = static_cast<long>(s.texture.width()) * s.texture.height();
    const long wanted_free = std::max(area / kFreeShareBeforeGrowing, 2 * s.placed_in_frame);
    bool grew = false;
    if (s.room_wanted || s.texture.free_pixels() < wanted_free) {
        // At least twice the area when a glyph found no room, so that the frame built again finds it.
        grew = s.texture.grow(s.room_wanted ? std::max(area, wanted_free) : wanted_free);
        s.texture_full = !grew && s.room_wanted;
        s.room_wanted = false;
    }
    bool completed = false;
    for (SizeEntry& entry : s.sizes) {
        if (entry.font && entry.set_missing && !s.room_wanted) {
            complete_first_set(entry);
            completed = true;
        }
    }
    return grew || completed;
}

bool glyphs_wait_for_room() { return atlas_is_ours() && g_state.room_wanted; }

std::vector<TextureRegion> take_font_texture_changes() { return g_state.texture.take_changed(); }

}  // namespace halvic
