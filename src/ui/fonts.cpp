#include "ui/fonts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_text_hook.h"
#include "misc/freetype/imgui_freetype.h"
#include "platform/image_decode.h"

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

// Baked with every size: ASCII. With the default size also the rest of Latin-1 with the
// German letters, punctuation, and the few symbols the views draw; the other sizes, and
// the default size for everything else, take a character when a text needs it.
constexpr ImWchar kAsciiRange[] = {0x0020, 0x007E};
constexpr ImWchar kBaseRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2193, 0x21B3, 0x21B3, 0x2212, 0x2212,
                                   0x22EF, 0x22EF, 0x25CE, 0x25CF, 0x2699, 0x2699, 0x2713, 0x2715};

// In the default size's set (ASCII included).
bool in_base_ranges(char32_t codepoint) {
    for (std::size_t i = 0; i + 1 < std::size(kBaseRanges); i += 2) {
        if (codepoint >= kBaseRanges[i] && codepoint <= kBaseRanges[i + 1]) return true;
    }
    return false;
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

// One size: the font the atlas built for it and the characters its texts asked for.
struct SizeEntry {
    float points = 0;
    bool wanted = false;     // a text asked for this size; baked from the next build on
    ImFont* font = nullptr;  // null while not baked
    std::unordered_set<char32_t> asked;  // each noted once, found or not
    std::vector<char32_t> text_glyphs;   // from DejaVu or one of the merged fonts
    std::vector<char32_t> colour_glyphs;  // colour emoji and the variation selector
    std::vector<ImWchar> base_ranges;    // kept alive until the atlas is built
    std::vector<std::vector<ImWchar>> merged_ranges;  // per merged font: what it gives
};

struct FontState {
    ImFontAtlas* atlas = nullptr;
    std::string text, color_emoji;
    std::vector<std::string> merged;  // in the order they are asked for a character
    std::string scripts_folder;       // its fonts join `merged` when first needed
    bool scripts_listed = false;
    float scale = 1.0f;
    bool dirty = false;
    std::vector<SizeEntry> sizes;

    FT_Library library = nullptr;
    FT_Face emoji_face = nullptr;  // Noto Color Emoji at its bitmap strike
    bool emoji_tried = false;
    // Emoji shrunk to a pixel height, each made once.
    std::map<std::pair<std::uint32_t, char32_t>, DecodedImage> emoji_cache;
    // The merged fonts' faces, opened once to ask which characters they have.
    std::map<std::string, FT_Face> coverage_faces;
};

FontState g_state;

bool init_library() { return g_state.library || FT_Init_FreeType(&g_state.library) == 0; }

// The font file's face, opened once; null when it cannot be read.
FT_Face coverage_face(const std::string& path) {
    FontState& s = g_state;
    auto found = s.coverage_faces.find(path);
    if (found == s.coverage_faces.end()) {
        FT_Face face = nullptr;
        const MappedFont& file = mapped_font(path);
        if (!file.usable() || !init_library() ||
            FT_New_Memory_Face(s.library, file.data, static_cast<FT_Long>(file.size), 0, &face) != 0) {
            face = nullptr;
        }
        found = s.coverage_faces.emplace(path, face).first;
    }
    return found->second;
}

// Whether the font file has a glyph for the character; false when it cannot be read.
bool font_has(const std::string& path, char32_t codepoint) {
    FT_Face face = coverage_face(path);
    return face && FT_Get_Char_Index(face, codepoint) != 0;
}

// The share of a font's pixel size that its em takes: the toolkit sizes a font by its
// ascender to descender height, which some scripts' fonts make tall for their stacked
// marks. 1 when unknown.
float em_share(const std::string& path) {
    FT_Face face = coverage_face(path);
    if (!face || face->units_per_EM == 0 || face->ascender <= face->descender) return 1.0f;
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

const DecodedImage& shrunk_emoji(char32_t codepoint, std::uint32_t height) {
    auto& cache = g_state.emoji_cache;
    const auto key = std::make_pair(height, codepoint);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    DecodedImage strike = emoji_strike(codepoint);
    DecodedImage shrunk;
    if (!strike.rgba.empty()) {
        const auto width = static_cast<std::uint32_t>(
            std::max(1.0, std::round(static_cast<double>(strike.width) * height / strike.height)));
        shrunk = resize_by_area(strike, PixelSize{width, height});
    }
    return cache.emplace(key, std::move(shrunk)).first->second;
}

void append_codepoint_ranges(std::vector<ImWchar>& ranges, std::vector<char32_t> codepoints) {
    std::sort(codepoints.begin(), codepoints.end());
    for (std::size_t i = 0; i < codepoints.size();) {
        std::size_t j = i;
        while (j + 1 < codepoints.size() && codepoints[j + 1] == codepoints[j] + 1) ++j;
        ranges.push_back(static_cast<ImWchar>(codepoints[i]));
        ranges.push_back(static_cast<ImWchar>(codepoints[j]));
        i = j + 1;
    }
}

struct PendingGlyph {
    int rect_id;
    ImFont* font;
    char32_t codepoint;
    const DecodedImage* pixels;  // null for the zero-width selector
};

ImFont* add_memory_font(ImFontAtlas& atlas, const MappedFont& file, float pixels, const ImWchar* ranges, bool merge) {
    ImFontConfig config;
    config.PixelSnapH = true;
    config.MergeMode = merge;
    // The toolkit copies font data it does not own (the whole file, for every size). It
    // is told it owns the mapping, so that it reads it in place, and is told otherwise
    // after the build (disown_mapped_fonts), so that it never frees it.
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
    atlas.Build();
}

void build_atlas() {
    FontState& s = g_state;
    ImFontAtlas& atlas = *s.atlas;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    s.dirty = false;

    const MappedFont& text = mapped_font(s.text);
    if (!text.usable()) {
        use_builtin_font(atlas);
        ImGui::GetIO().FontDefault = s.sizes[0].font;
        return;
    }

    std::vector<PendingGlyph> pending;
    ImFont* default_font = nullptr;
    for (SizeEntry& entry : s.sizes) {
        entry.font = nullptr;
        if (!entry.wanted) continue;
        const float pixels = entry.points * s.scale;
        if (entry.points == kDefaultSize) {
            entry.base_ranges.assign(std::begin(kBaseRanges), std::end(kBaseRanges));
        } else {
            entry.base_ranges.assign(std::begin(kAsciiRange), std::end(kAsciiRange));
        }
        // Asked characters of the default size's set come from DejaVu alone; for the
        // others, the first font that has one gives it: DejaVu, then the merged fonts in
        // their order. Each merged font is handed only what it gives, and none at all
        // when it gives nothing, so that a build opens no font in vain.
        std::vector<char32_t> from_text_font;
        std::vector<std::vector<char32_t>> from_merged;
        for (char32_t codepoint : entry.text_glyphs) {
            if (in_base_ranges(codepoint) || font_has(s.text, codepoint)) {
                from_text_font.push_back(codepoint);
            } else if (const auto font = merged_font_for(codepoint)) {
                from_merged.resize(s.merged.size());
                from_merged[*font].push_back(codepoint);
            }
        }
        from_merged.resize(s.merged.size());
        append_codepoint_ranges(entry.base_ranges, std::move(from_text_font));
        entry.base_ranges.push_back(0);
        entry.font = add_memory_font(atlas, text, pixels, entry.base_ranges.data(), false);
        entry.merged_ranges.assign(s.merged.size(), {});
        for (std::size_t i = 0; i < s.merged.size(); ++i) {
            if (from_merged[i].empty()) continue;
            std::vector<ImWchar>& ranges = entry.merged_ranges[i];
            append_codepoint_ranges(ranges, std::move(from_merged[i]));
            ranges.push_back(0);
            add_memory_font(atlas, mapped_font(s.merged[i]), merged_pixels(s.merged[i], s.text, pixels), ranges.data(),
                            true);
        }
        if (entry.points == kDefaultSize) default_font = entry.font;
        for (char32_t codepoint : entry.colour_glyphs) {
            if (codepoint == kVariationSelector16) {
                pending.push_back({atlas.AddCustomRectFontGlyph(entry.font, static_cast<ImWchar>(codepoint), 1, 1, 0.0f),
                                   entry.font, codepoint, nullptr});
                continue;
            }
            // A little smaller than the line, standing on the baseline like a capital.
            const auto height = static_cast<std::uint32_t>(std::max(1.0f, std::round(pixels * 0.95f)));
            const DecodedImage& image = shrunk_emoji(codepoint, height);
            if (image.rgba.empty()) continue;
            const ImVec2 offset(0.5f, std::round(pixels * kAscentShare - static_cast<float>(height) * 0.85f));
            const int id = atlas.AddCustomRectFontGlyph(entry.font, static_cast<ImWchar>(codepoint),
                                                        static_cast<int>(image.width), static_cast<int>(image.height),
                                                        static_cast<float>(image.width) + 1.0f, offset);
            pending.push_back({id, entry.font, codepoint, &image});
        }
    }

    const bool built = atlas.Build();
    disown_mapped_fonts(atlas);
    if (!built) {
        // A font that FreeType rejected: start over with the built-in font alone.
        use_builtin_font(atlas);
        ImGui::GetIO().FontDefault = s.sizes[0].font;
        return;
    }
    unsigned char* texture = nullptr;
    int texture_width = 0, texture_height = 0;
    atlas.GetTexDataAsRGBA32(&texture, &texture_width, &texture_height);
    for (const PendingGlyph& glyph : pending) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect_id);
        if (!rect->IsPacked()) continue;
        for (int y = 0; y < rect->Height; ++y) {
            unsigned char* row = texture + (static_cast<std::size_t>(rect->Y + y) * texture_width + rect->X) * 4;
            for (int x = 0; x < rect->Width; ++x) {
                unsigned char* p = row + x * 4;
                if (!glyph.pixels) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                } else {
                    const std::uint8_t* q = glyph.pixels->rgba.data() + (std::size_t(y) * glyph.pixels->width + x) * 4;
                    std::copy(q, q + 4, p);
                }
            }
        }
        if (glyph.pixels) {
            if (auto* found = const_cast<ImFontGlyph*>(glyph.font->FindGlyphNoFallback(static_cast<ImWchar>(glyph.codepoint)))) {
                found->Colored = 1;
            }
        }
    }
    ImGui::GetIO().FontDefault = default_font;
}

SizeEntry* entry_of(const ImFont* font) {
    for (SizeEntry& entry : g_state.sizes) {
        if (entry.font == font) return &entry;
    }
    return nullptr;
}

}  // namespace

void load_fonts(ImFontAtlas& atlas, const FontFiles& files) {
    FontState& s = g_state;
    s.atlas = &atlas;
    // Every character the toolkit measures or draws is asked for, not only the texts that
    // our own helpers hand over.
    halvic_text_char_hook = [](unsigned int codepoint) { note_codepoint(static_cast<char32_t>(codepoint)); };
    s.text = files.text;
    for (auto& [path, face] : s.coverage_faces) {
        if (face) FT_Done_Face(face);
    }
    s.coverage_faces.clear();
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
        s.emoji_cache.clear();
        s.color_emoji = files.color_emoji;
    }
    s.sizes.clear();
    // Only the default size up front; the others when a text first asks for them.
    for (float size : kTextSizes) {
        SizeEntry entry;
        entry.points = size;
        entry.wanted = size == kDefaultSize;
        s.sizes.push_back(std::move(entry));
    }
    build_atlas();
}

ImFont* font_for_size(float points) {
    SizeEntry* nearest = nullptr;
    for (SizeEntry& entry : g_state.sizes) {
        if (!nearest || std::fabs(entry.points - points) < std::fabs(nearest->points - points)) nearest = &entry;
    }
    if (!nearest) return nullptr;
    if (nearest->font) return nearest->font;
    // Not baked yet: the next build adds it; until then the nearest baked size stands in.
    nearest->wanted = true;
    g_state.dirty = true;
    ImFont* stand_in = nullptr;
    float distance = 0;
    for (const SizeEntry& entry : g_state.sizes) {
        if (!entry.font) continue;
        const float d = std::fabs(entry.points - points);
        if (!stand_in || d < distance) {
            stand_in = entry.font;
            distance = d;
        }
    }
    return stand_in;
}

namespace {

void ask(SizeEntry& entry, char32_t codepoint) {
    if (!entry.asked.insert(codepoint).second) return;
    if (codepoint == kVariationSelector16 || drawn_in_colour(codepoint)) {
        entry.colour_glyphs.push_back(codepoint);
    } else {
        entry.text_glyphs.push_back(codepoint);
    }
    g_state.dirty = true;
}

void note_codepoint_in(const ImFont* font, char32_t codepoint) {
    // ASCII is always baked; control characters have no glyph.
    if (codepoint < 0xA0 || codepoint > 0x10FFFF) return;
    // Text drawn with a stand-in may belong to any size that waits to be baked: those
    // take the character too, so that one rebuild brings both.
    if (g_state.dirty) {
        const bool in_default_set = in_base_ranges(codepoint);
        for (SizeEntry& entry : g_state.sizes) {
            if (entry.wanted && !entry.font && !(in_default_set && entry.points == kDefaultSize)) ask(entry, codepoint);
        }
    }
    if (!font || font->FindGlyphNoFallback(static_cast<ImWchar>(codepoint))) return;
    if (SizeEntry* entry = entry_of(font)) ask(*entry, codepoint);
}

}  // namespace

void note_codepoint(char32_t codepoint) { note_codepoint_in(ImGui::GetFont(), codepoint); }

void note_text(std::string_view utf8) { note_text(utf8, ImGui::GetFont()); }

void note_text(std::string_view utf8, const ImFont* font) {
    const char* at = utf8.data();
    const char* end = at + utf8.size();
    while (at < end) {
        if (static_cast<unsigned char>(*at) < 0x80) {  // ASCII is always baked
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
    if (!(pixels_per_point > 0.25f && pixels_per_point < 16.0f)) pixels_per_point = 1.0f;
    if (pixels_per_point == g_state.scale) return;
    g_state.scale = pixels_per_point;
    g_state.dirty = true;
}

float font_scale() { return g_state.scale; }

bool fonts_need_rebuild() { return g_state.dirty && g_state.atlas; }

bool rebuild_fonts_if_needed() {
    if (!fonts_need_rebuild()) return false;
    build_atlas();
    return true;
}

}  // namespace halvic
