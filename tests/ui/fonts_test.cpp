// The font atlas: the default size baked up front, other sizes and characters added when
// a text first needs them (exactly as the toolkit's builder would have baked them), colour
// emoji as coloured glyphs, and the built-in font when the files are missing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "imgui.h"
#include "misc/freetype/imgui_freetype.h"
#include "ui/shell/fonts.h"

namespace halvic {
namespace {

class Fonts : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
    }
    void TearDown() override {
        set_font_scale(1.0f);
        ImGui::DestroyContext();
    }
};

// The CJK file is left out on purpose: the one test that uses it checks for it separately and
// skips only those cases.
bool have_system_fonts() {
    const FontFiles files;
    return std::filesystem::exists(files.text) && std::filesystem::exists(files.color_emoji) &&
           std::filesystem::exists(files.symbols);
}

// Frames as the window draws them, each running `draw`, until no character waits for its
// glyph; false when that takes more than a few dozen frames.
bool frames_until_settled(const std::function<void()>& draw) {
    for (int frame = 0; frame < 50; ++frame) {
        rebuild_fonts_if_needed();
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        if (!fonts_need_rebuild()) return true;
    }
    return false;
}

// The texels of a glyph in its atlas, row by row.
std::vector<std::uint32_t> texels_of(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    const auto* texels = reinterpret_cast<const std::uint32_t*>(pixels);
    const int x0 = static_cast<int>(glyph.U0 * width + 0.5f), x1 = static_cast<int>(glyph.U1 * width + 0.5f);
    const int y0 = static_cast<int>(glyph.V0 * height + 0.5f), y1 = static_cast<int>(glyph.V1 * height + 0.5f);
    std::vector<std::uint32_t> out;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) out.push_back(texels[static_cast<std::size_t>(y) * width + x]);
    }
    return out;
}

// The centre pixel of a glyph in the atlas.
const unsigned char* centre_pixel(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // U and V are fractions of the texture, so their mean times the width is a pixel column: 0.25
    // and 0.5 in a 512-wide atlas give 192. The glyph must come from the current build, or its
    // coordinates point at something else.
    const int px = static_cast<int>((glyph.U0 + glyph.U1) * 0.5f * width);
    const int py = static_cast<int>((glyph.V0 + glyph.V1) * 0.5f * height);
    return pixels + (static_cast<std::size_t>(py) * width + px) * 4;
}

TEST_F(Fonts, TheDefaultSizeIsBakedAndAnotherSizeIsMadeWhenFirstAskedFor) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    load_fonts(atlas);
    ASSERT_TRUE(atlas.IsBuilt());
    EXPECT_FALSE(fonts_need_rebuild());
    ImFont* body = font_for_size(14.0f);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);
    EXPECT_FLOAT_EQ(body->FontSize, 14.0f);
    // Another size is there at once, once.
    const int fonts = atlas.Fonts.Size;
    ImFont* other = font_for_size(16.0f);
    ASSERT_NE(other, body);
    EXPECT_FLOAT_EQ(other->FontSize, 16.0f);
    EXPECT_EQ(font_for_size(16.0f), other);
    EXPECT_EQ(atlas.Fonts.Size, fonts + 1);
    EXPECT_FLOAT_EQ(font_for_size(12.92f)->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(font_for_size(100.0f)->FontSize, 24.0f);
    EXPECT_FALSE(fonts_need_rebuild());
    // Letters, umlauts and the views' symbols are there with the default size, ASCII with
    // every size; the rest, other scripts and the emoji wait until a text needs them.
    for (ImWchar c : {ImWchar('A'), ImWchar(0xE4), ImWchar(0x2192), ImWchar(0x2715), ImWchar(0x21B3)}) {
        EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << c;
    }
    EXPECT_NE(other->FindGlyphNoFallback(ImWchar('~')), nullptr);
    EXPECT_EQ(other->FallbackGlyph, other->FindGlyphNoFallback(ImWchar('?')));
    EXPECT_EQ(other->FindGlyphNoFallback(ImWchar(0xE4)), nullptr);
    for (ImWchar c : {ImWchar(0x429), ImWchar(0x4E2D), ImWchar(0x1F44D), ImWchar(0xFE0F), ImWchar(0x141)}) {
        EXPECT_EQ(body->FindGlyphNoFallback(c), nullptr) << c;
    }
}

// A character and the size it is noted at; whether it is drawn in colour.
struct NotedCase {
    const char* name;
    const char* text;
    char32_t codepoint;
    float points;
    bool colour;
};

TEST_F(Fonts, NotedCharactersGetTheirGlyphsAtTheirSize) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    load_fonts(atlas);
    const bool have_cjk = std::filesystem::exists(FontFiles{}.cjk);
    const bool have_hangul = std::filesystem::exists(FontFiles{}.hangul);
    const bool have_scripts = std::filesystem::exists(std::string(FontFiles{}.scripts_folder) +
                                                      "/NotoSerifTibetan-Regular.ttf");
    const NotedCase cases[] = {
        {"umlaut at another size", "Grüße", 0xFC, 12.0f, false},
        {"a view symbol at another size", "→", 0x2192, 11.5f, false},
        {"Cyrillic", "Щит", 0x429, 13.0f, false},
        {"Greek", "Ωμέγα", 0x3A9, 13.0f, false},
        {"Hebrew", "שלום", 0x5E9, 13.0f, false},
        {"Arabic", "سلام", 0x633, 13.0f, false},
        {"ideographic space", "\u3000", 0x3000, 13.8f, false},
        {"CJK", "中文", 0x4E2D, 13.0f, false},
        {"Hangul", "한국어", 0xD55C, 13.0f, false},
        {"Devanagari", "हिन्दी", 0x939, 13.0f, false},
        {"Bengali", "বাংলা", 0x9AC, 13.0f, false},
        {"Thai", "ไทย", 0xE17, 13.0f, false},
        {"Tamil", "தமிழ்", 0xBA4, 13.0f, false},
        {"Ethiopic", "አማርኛ", 0x12A0, 13.0f, false},
        {"Khmer", "ខ្មែរ", 0x1781, 13.0f, false},
        {"Telugu", "తెలుగు", 0xC24, 13.0f, false},
        {"Tibetan, from a serif face", "བོད", 0xF56, 13.0f, false},
        {"quoted emoji", "\U0001F44D", 0x1F44D, 11.0f, true},
        {"other emoji", "\U0001F431", 0x1F431, 13.8f, true},
        {"musical symbol", "\U0001D11E", 0x1D11E, 14.0f, false},
        {"emoji selector", "\uFE0F", 0xFE0F, 14.0f, false},
    };
    ASSERT_TRUE(frames_until_settled([&] {
        for (const NotedCase& c : cases) note_text(c.text, font_for_size(c.points));
    }));
    for (const NotedCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!have_cjk && (c.codepoint == 0x4E2D || c.codepoint == 0x3000)) continue;
        if (!have_hangul && c.codepoint == 0xD55C) continue;
        if (!have_scripts && c.codepoint >= 0x900 && c.codepoint < 0x1800) continue;
        const ImFontGlyph* glyph = font_for_size(c.points)->FindGlyphNoFallback(static_cast<ImWchar>(c.codepoint));
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(static_cast<bool>(glyph->Colored), c.colour);
        if (c.codepoint == 0xFE0F) {
            EXPECT_FLOAT_EQ(glyph->AdvanceX, 0.0f);  // takes no room
        } else if (c.codepoint != 0x3000) {
            EXPECT_GT(glyph->X1 - glyph->X0, 3.0f);
        }
        if (c.colour) {
            const unsigned char* centre = centre_pixel(atlas, *glyph);
            EXPECT_GT(centre[3], 0);
            EXPECT_FALSE(centre[0] == 255 && centre[1] == 255 && centre[2] == 255) << "not a white alpha mask";
        }
        // Only at the size that asked for it.
        const float other = c.points == 16.0f ? 18.0f : 16.0f;
        EXPECT_EQ(font_for_size(other)->FindGlyphNoFallback(static_cast<ImWchar>(c.codepoint)), nullptr);
    }
}

// A glyph made when a text needs it is the one the toolkit's FreeType builder bakes for
// that character and size: the same place on the line, advance and texels, so a text
// looks the same whichever way its glyphs came; so is one rasterised ahead on a thread
// while the window opened (prepare_fonts), also when that guessed another scale.
TEST_F(Fonts, AGlyphAddedLaterIsTheOneTheBuilderBakes) {
    if (!std::filesystem::exists(FontFiles{}.text)) GTEST_SKIP() << "fonts-dejavu-core missing";
    struct Case {
        const char* name;
        float points;
        float scale;
        const char* text;
        char32_t codepoint;
    };
    const Case cases[] = {
        {"a letter at the baked size", 14.0f, 1.0f, "Щ", 0x429},
        {"Latin-1 of the baked size", 14.0f, 1.0f, "", 0xE4},
        {"ASCII of a size made later", 16.0f, 1.0f, "", U'g'},
        {"Latin-1 at a size made later", 11.5f, 1.0f, "ß", 0xDF},
        {"at twice the pixels", 13.0f, 2.0f, "Ж", 0x416},
        {"ASCII at twice the pixels", 13.0f, 2.0f, "", U'R'},
        {"at a fractional size", 13.8f, 1.0f, "ē", 0x113},
    };
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Made when needed; rasterised ahead at the scale; rasterised ahead at another scale.
    for (const Case& c : cases) {
      for (float ahead : {0.0f, c.scale, c.scale + 1.0f}) {
        SCOPED_TRACE(std::string(c.name) + (ahead == 0 ? "" : ahead == c.scale ? ", ahead" : ", ahead at another scale"));
        if (ahead > 0) prepare_fonts(ahead);
        set_font_scale(c.scale);
        load_fonts(atlas);
        ASSERT_TRUE(frames_until_settled([&] { note_text(c.text, font_for_size(c.points)); }));
        const ImFontGlyph* glyph = font_for_size(c.points)->FindGlyphNoFallback(static_cast<ImWchar>(c.codepoint));
        ASSERT_NE(glyph, nullptr);

        ImFontAtlas baked;
        baked.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        ImFontConfig config;
        config.PixelSnapH = true;
        const ImWchar ranges[] = {static_cast<ImWchar>(c.codepoint), static_cast<ImWchar>(c.codepoint), 0};
        ImFont* font = baked.AddFontFromFileTTF(std::string(FontFiles{}.text).c_str(), c.points * c.scale, &config,
                                                ranges);
        ASSERT_TRUE(baked.Build());
        const ImFontGlyph* expected = font->FindGlyphNoFallback(static_cast<ImWchar>(c.codepoint));
        ASSERT_NE(expected, nullptr);
        EXPECT_FLOAT_EQ(font_for_size(c.points)->Ascent, font->Ascent);
        EXPECT_FLOAT_EQ(glyph->X0, expected->X0);
        EXPECT_FLOAT_EQ(glyph->Y0, expected->Y0);
        EXPECT_FLOAT_EQ(glyph->X1, expected->X1);
        EXPECT_FLOAT_EQ(glyph->Y1, expected->Y1);
        EXPECT_FLOAT_EQ(glyph->AdvanceX, expected->AdvanceX);
        EXPECT_EQ(texels_of(atlas, *glyph), texels_of(baked, *expected));
      }
    }
}

// The fonts of some scripts have tall ascenders and descenders for their stacked marks;
// sized by that height their letters came out at half the size of the Latin ones or
// less. Each letter here is as tall as a Latin letter of its kind ("x" for letters of
// x-height, "H" for those of cap height), within a pixel, at a small and a large size.
TEST_F(Fonts, EveryScriptsLettersAreAsLargeAsTheLatinOnes) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    if (!std::filesystem::exists(std::string(FontFiles{}.scripts_folder) + "/NotoSerifTibetan-Regular.ttf")) {
        GTEST_SKIP() << "fonts-noto-core missing";
    }
    struct Case {
        const char* name;
        const char* text;
        char32_t codepoint;
        char32_t latin;  // its Latin counterpart
    };
    const Case cases[] = {
        {"Thai", "ท", 0xE17, U'x'},
        {"Myanmar", "က", 0x1000, U'x'},
        {"Khmer", "ក", 0x1780, U'x'},
        {"Devanagari", "क", 0x915, U'x'},
        {"Tibetan", "ཀ", 0xF40, U'H'},
        {"Hangul", "한", 0xD55C, U'H'},
    };
    load_fonts(*ImGui::GetIO().Fonts);
    ASSERT_TRUE(frames_until_settled([&] {
        for (float points : {14.0f, 24.0f}) {
            for (const Case& c : cases) note_text(c.text, font_for_size(points));
        }
    }));
    for (float points : {14.0f, 24.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(points));
            const ImFont* font = font_for_size(points);
            const ImFontGlyph* letter = font->FindGlyphNoFallback(static_cast<ImWchar>(c.codepoint));
            const ImFontGlyph* latin = font->FindGlyphNoFallback(static_cast<ImWchar>(c.latin));
            ASSERT_TRUE(letter && latin);
            EXPECT_GE(letter->Y1 - letter->Y0, latin->Y1 - latin->Y0 - 1.0f);
            // Not blown up either.
            EXPECT_LE(letter->Y1 - letter->Y0, 2.0f * (latin->Y1 - latin->Y0) + 1.0f);
        }
    }
}

TEST_F(Fonts, ACharacterNoFontHasGetsNoGlyphAndLeavesNothingWaiting) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    load_fonts(*ImGui::GetIO().Fonts);
    ImFont* body = font_for_size(14.0f);
    const int glyphs = body->Glyphs.Size;
    for (int time = 0; time < 2; ++time) {
        note_text("\U0010FFFD", body);
        EXPECT_EQ(body->FindGlyphNoFallback(0x10FFFD), nullptr);
        EXPECT_FALSE(fonts_need_rebuild());
    }
    // Nor does text of the baked ranges.
    note_text("Grüße, Straße \u2192", body);
    EXPECT_EQ(body->Glyphs.Size, glyphs);
    EXPECT_FALSE(fonts_need_rebuild());
    EXPECT_FALSE(rebuild_fonts_if_needed());
}

TEST_F(Fonts, AScaleRasterisesEverySizeAtItsPixels) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    load_fonts(*ImGui::GetIO().Fonts);
    note_text("\u0429", font_for_size(13.0f));
    const float width_at_one = font_for_size(13.0f)->FindGlyphNoFallback(0x429)->X1;
    set_font_scale(2.0f);
    EXPECT_TRUE(fonts_need_rebuild());
    ASSERT_TRUE(rebuild_fonts_if_needed());
    EXPECT_FLOAT_EQ(font_for_size(14.0f)->FontSize, 28.0f);
    EXPECT_FLOAT_EQ(font_for_size(24.0f)->FontSize, 48.0f);
    // The rebuilt atlas takes the characters again as texts draw them, at the new pixels.
    note_text("\u0429", font_for_size(13.0f));
    const ImFontGlyph* shcha = font_for_size(13.0f)->FindGlyphNoFallback(0x429);
    ASSERT_NE(shcha, nullptr);
    EXPECT_GT(shcha->X1 - shcha->X0, 14.0f);
    EXPECT_NEAR(shcha->X1, 2.0f * width_at_one, 2.0f);
    set_font_scale(1.0f);
    ASSERT_TRUE(rebuild_fonts_if_needed());
    EXPECT_FLOAT_EQ(font_for_size(14.0f)->FontSize, 14.0f);
}

TEST_F(Fonts, MissingFilesGiveTheBuiltInFont) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    FontFiles missing;
    missing.text = "/nonexistent/text.ttf";
    missing.color_emoji = "/nonexistent/emoji.ttf";
    missing.symbols = "/nonexistent/symbols.ttf";
    load_fonts(atlas, missing);
    ASSERT_TRUE(atlas.IsBuilt());
    ImFont* font = font_for_size(14.0f);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, font);
    EXPECT_EQ(font_for_size(24.0f), font);
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
    note_text("Щ", font);
    EXPECT_FALSE(fonts_need_rebuild());
}

TEST_F(Fonts, TextFontWithoutEmojiFontsStillWorks) {
    if (!std::filesystem::exists(FontFiles{}.text)) GTEST_SKIP() << "fonts-dejavu-core missing";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    FontFiles text_only;
    text_only.color_emoji = "/nonexistent/emoji.ttf";
    text_only.symbols = "/dev/null";  // not a regular file
    load_fonts(atlas, text_only);
    ASSERT_TRUE(atlas.IsBuilt());
    EXPECT_FLOAT_EQ(font_for_size(14.0f)->FontSize, 14.0f);
    // An emoji comes from a merged font, if any has it, in one colour.
    note_text("\U0001F44D", font_for_size(14.0f));
    if (const ImFontGlyph* glyph = font_for_size(14.0f)->FindGlyphNoFallback(0x1F44D)) {
        EXPECT_FALSE(glyph->Colored);
    }
    EXPECT_FALSE(fonts_need_rebuild());
}

// A context whose atlas load_fonts never filled is left alone, even when it was made
// where the last one stood.
TEST_F(Fonts, AnotherContextsAtlasIsLeftAlone) {
    if (!std::filesystem::exists(FontFiles{}.text)) GTEST_SKIP() << "fonts-dejavu-core missing";
    load_fonts(*ImGui::GetIO().Fonts);
    ImGuiContext* ours = ImGui::GetCurrentContext();
    ImGuiContext* other = ImGui::CreateContext();
    ImGui::SetCurrentContext(other);
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    const int glyphs = font->Glyphs.Size;
    EXPECT_EQ(font_for_size(16.0f), nullptr);
    note_text("Щ", font);
    EXPECT_EQ(font->Glyphs.Size, glyphs);
    EXPECT_FALSE(fonts_need_rebuild());
    EXPECT_FALSE(rebuild_fonts_if_needed());
    ImGui::DestroyContext(other);
    ImGui::SetCurrentContext(ours);
}

}  // namespace
}  // namespace halvic
