// The font atlas: every size baked, colour emoji as coloured glyphs, the monochrome
// fallback for other emoji, and the built-in font when the files are missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "imgui.h"
#include "ui/fonts.h"

namespace halvic {
namespace {

class Fonts : public ::testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }
};

bool have_system_fonts() {
    const FontFiles files;
    return std::filesystem::exists(files.text) && std::filesystem::exists(files.color_emoji) &&
           std::filesystem::exists(files.symbols);
}

// Asks for every view size and builds the atlas with them.
void bake_every_size() {
    for (float points : {9.5f, 10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 13.8f, 14.0f, 14.5f, 15.0f, 15.5f,
                         16.0f, 17.0f, 18.0f, 20.0f, 24.0f}) {
        font_for_size(points);
    }
    rebuild_fonts_if_needed();
}

// The centre pixel of a glyph in the atlas.
const unsigned char* centre_pixel(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    const int px = static_cast<int>((glyph.U0 + glyph.U1) * 0.5f * width);
    const int py = static_cast<int>((glyph.V0 + glyph.V1) * 0.5f * height);
    return pixels + (static_cast<std::size_t>(py) * width + px) * 4;
}

TEST_F(Fonts, SizesAndTheLatinBakedUpFront) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    load_fonts(atlas);
    ASSERT_TRUE(atlas.IsBuilt());
    EXPECT_FALSE(fonts_need_rebuild());

    ImFont* body = font_for_size(14.0f);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);
    EXPECT_FLOAT_EQ(body->FontSize, 14.0f);
    // Another size: the default stands in until the next build.
    EXPECT_EQ(font_for_size(16.0f), body);
    ASSERT_TRUE(rebuild_fonts_if_needed());
    body = font_for_size(14.0f);
    EXPECT_FLOAT_EQ(font_for_size(16.0f)->FontSize, 16.0f);
    bake_every_size();
    body = font_for_size(14.0f);
    EXPECT_FLOAT_EQ(font_for_size(12.92f)->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(font_for_size(100.0f)->FontSize, 24.0f);
    // Letters, umlauts and the views' symbols are there with the default size, ASCII with
    // every size; the rest, other scripts and the emoji wait until a text needs them.
    for (ImWchar c : {ImWchar('A'), ImWchar(0xE4), ImWchar(0x2192), ImWchar(0x2715), ImWchar(0x21B3)}) {
        EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << c;
    }
    ImFont* other = font_for_size(16.0f);
    EXPECT_NE(other->FindGlyphNoFallback(ImWchar('~')), nullptr);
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

TEST_F(Fonts, NotedCharactersAreAddedAtTheirSizeByTheNextRebuild) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    load_fonts(atlas);
    bake_every_size();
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
    for (const NotedCase& c : cases) note_text(c.text, font_for_size(c.points));
    ASSERT_TRUE(fonts_need_rebuild());
    ASSERT_TRUE(rebuild_fonts_if_needed());
    EXPECT_FALSE(fonts_need_rebuild());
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
    for (float points : {14.0f, 24.0f}) {
        font_for_size(points);
        rebuild_fonts_if_needed();
        for (const Case& c : cases) note_text(c.text, font_for_size(points));
    }
    ASSERT_TRUE(rebuild_fonts_if_needed());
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

TEST_F(Fonts, ACharacterNoFontHasIsAskedForOnce) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    load_fonts(*ImGui::GetIO().Fonts);
    note_text("\U0010FFFD", font_for_size(14.0f));
    ASSERT_TRUE(rebuild_fonts_if_needed());
    EXPECT_EQ(font_for_size(14.0f)->FindGlyphNoFallback(0x10FFFD), nullptr);
    note_text("\U0010FFFD", font_for_size(14.0f));
    EXPECT_FALSE(fonts_need_rebuild());
    // Text of the baked ranges asks for nothing.
    note_text("Grüße, Straße \u2192", font_for_size(14.0f));
    EXPECT_FALSE(fonts_need_rebuild());
}

TEST_F(Fonts, AScaleRasterisesEverySizeAtItsPixels) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    load_fonts(*ImGui::GetIO().Fonts);
    bake_every_size();
    note_text("\u0429", font_for_size(13.0f));
    set_font_scale(2.0f);
    ASSERT_TRUE(rebuild_fonts_if_needed());
    EXPECT_FLOAT_EQ(font_for_size(14.0f)->FontSize, 28.0f);
    EXPECT_FLOAT_EQ(font_for_size(24.0f)->FontSize, 48.0f);
    // What was asked for at the old scale is kept.
    const ImFontGlyph* shcha = font_for_size(13.0f)->FindGlyphNoFallback(0x429);
    ASSERT_NE(shcha, nullptr);
    EXPECT_GT(shcha->X1 - shcha->X0, 14.0f);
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
    EXPECT_NE(font->FindGlyphNoFallback('A'), nullptr);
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
    EXPECT_EQ(font_for_size(14.0f)->FindGlyphNoFallback(0x1F44D), nullptr);
}

}  // namespace
}  // namespace halvic
