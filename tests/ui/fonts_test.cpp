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

TEST_F(Fonts, SizesColourEmojiAndFallback) {
    if (!have_system_fonts()) GTEST_SKIP() << "fonts-dejavu-core, fonts-noto-color-emoji or fonts-symbola missing";
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    load_fonts(atlas);
    ASSERT_TRUE(atlas.IsBuilt());

    ImFont* body = font_for_size(14.0f);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body);
    EXPECT_FLOAT_EQ(body->FontSize, 14.0f);
    EXPECT_FLOAT_EQ(font_for_size(16.0f)->FontSize, 16.0f);
    EXPECT_FLOAT_EQ(font_for_size(12.92f)->FontSize, 13.0f);
    EXPECT_FLOAT_EQ(font_for_size(100.0f)->FontSize, 24.0f);

    // A quoted emoji of the views: coloured, with pixels of its own colour.
    const ImFontGlyph* thumbs = font_for_size(11.0f)->FindGlyphNoFallback(0x1F44D);
    ASSERT_NE(thumbs, nullptr);
    EXPECT_TRUE(thumbs->Colored);
    EXPECT_GT(thumbs->X1 - thumbs->X0, 5.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    const int px = static_cast<int>((thumbs->U0 + thumbs->U1) * 0.5f * width);
    const int py = static_cast<int>((thumbs->V0 + thumbs->V1) * 0.5f * height);
    const unsigned char* centre = pixels + (static_cast<std::size_t>(py) * width + px) * 4;
    EXPECT_GT(centre[3], 0);
    EXPECT_FALSE(centre[0] == 255 && centre[1] == 255 && centre[2] == 255) << "not a white alpha mask";

    // The emoji variation selector takes no room.
    const ImFontGlyph* selector = body->FindGlyphNoFallback(0xFE0F);
    ASSERT_NE(selector, nullptr);
    EXPECT_FLOAT_EQ(selector->AdvanceX, 0.0f);

    // Another emoji in user text comes from the monochrome fallback.
    const ImFontGlyph* cat = font_for_size(13.8f)->FindGlyphNoFallback(0x1F431);
    ASSERT_NE(cat, nullptr);
    EXPECT_FALSE(cat->Colored);
    // Letters, umlauts and the views' symbols are all there.
    for (ImWchar c : {ImWchar('A'), ImWchar(0xE4), ImWchar(0x2192), ImWchar(0x2715), ImWchar(0x21B3)}) {
        EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << c;
    }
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
