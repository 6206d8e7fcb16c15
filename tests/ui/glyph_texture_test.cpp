// The font texture as a text with thousands of new characters fills it, headless: the
// glyphs arrive over several frames, the texture grows when full and what was placed
// before keeps its texels under its new UVs, no two glyphs share a texel, and at its
// largest the texture takes what fits while the rest goes without.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "support/ui_harness.h"
#include "ui/shell/fonts.h"
#include "ui/kit/layout.h"
#include "ui_test_support.h"

namespace halvic {
namespace {

constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr int kIdeographs = 3000;
constexpr float kPoints = 24.0f;

// "A" and then that many CJK ideographs from U+4E00, which the fallback font has.
std::string ideographs() {
    std::string text = "A";
    for (int i = 0; i < kIdeographs; ++i) {
        char utf8[5];
        text += ImTextCharToUtf8(utf8, kFirstIdeograph + static_cast<unsigned>(i));
    }
    return text;
}

// A message column that wraps the text.
void draw_text(const std::string& text) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    ImGui::Begin("column");
    label(text, LabelStyle(kPoints, std::nullopt, false, 0.0f));
    ImGui::End();
}

std::vector<std::uint32_t> texels_of(const ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    std::vector<std::uint32_t> out;
    const int x0 = static_cast<int>(glyph.U0 * atlas.TexWidth + 0.5f), x1 = static_cast<int>(glyph.U1 * atlas.TexWidth + 0.5f);
    const int y0 = static_cast<int>(glyph.V0 * atlas.TexHeight + 0.5f), y1 = static_cast<int>(glyph.V1 * atlas.TexHeight + 0.5f);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) out.push_back(atlas.TexPixelsRGBA32[static_cast<std::size_t>(y) * atlas.TexWidth + x]);
    }
    return out;
}

// The first texel two glyphs (of any size) or a glyph and the toolkit's own data share,
// as "x,y"; empty when none.
std::string shared_texel(const ImFontAtlas& atlas) {
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight, 0);
    auto take = [&](int x0, int y0, int x1, int y1) -> std::string {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                std::uint8_t& texel = taken[static_cast<std::size_t>(y) * atlas.TexWidth + x];
                if (texel) return std::to_string(x) + "," + std::to_string(y);
                texel = 1;
            }
        }
        return {};
    };
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
        if (!rect.IsPacked()) continue;
        if (auto at = take(rect.X, rect.Y, rect.X + rect.Width, rect.Y + rect.Height); !at.empty()) return at;
    }
    for (const ImFont* font : atlas.Fonts) {
        for (const ImFontGlyph& glyph : font->Glyphs) {
            if (glyph.U1 <= glyph.U0 || glyph.Codepoint == '\t') continue;  // the tab is the space's twin
            const auto at = take(static_cast<int>(glyph.U0 * atlas.TexWidth + 0.5f), static_cast<int>(glyph.V0 * atlas.TexHeight + 0.5f),
                                 static_cast<int>(glyph.U1 * atlas.TexWidth + 0.5f), static_cast<int>(glyph.V1 * atlas.TexHeight + 0.5f));
            if (!at.empty()) return at;
        }
    }
    return {};
}

// Frames until no character waits for its glyph; how many, or -1 past 500.
int frames_until_settled(testing::UiHarness& ui) {
    for (int frames = 1; frames <= 500; ++frames) {
        ui.frame();
        if (!fonts_need_rebuild()) return frames;
    }
    return -1;
}

int ideographs_with_glyphs(const ImFont& font) {
    int found = 0;
    for (int i = 0; i < kIdeographs; ++i) {
        if (font.FindGlyphNoFallback(static_cast<ImWchar>(kFirstIdeograph + i))) ++found;
    }
    return found;
}

bool have_cjk() { return std::filesystem::exists(FontFiles{}.text) && std::filesystem::exists(FontFiles{}.cjk); }

TEST(GlyphTexture, AFullTextureGrowsAndWhatWasPlacedBeforeKeepsItsTexels) {
    if (!have_cjk()) GTEST_SKIP() << "fonts-dejavu-core or fonts-droid-fallback missing";
    const std::string text = ideographs();
    testing::UiHarness ui{[&] { draw_text(text); }};
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const long first_area = static_cast<long>(atlas.TexWidth) * atlas.TexHeight;
    ui.frame();
    const ImFont& body = *font_for_size(14.0f);
    const ImFont& large = *font_for_size(kPoints);
    // One glyph the build baked, one added in the first frame.
    const ImFontGlyph* baked = body.FindGlyphNoFallback('A');
    const ImFontGlyph* added = large.FindGlyphNoFallback(static_cast<ImWchar>(kFirstIdeograph));
    ASSERT_TRUE(baked && added);
    const std::vector<std::uint32_t> baked_texels = texels_of(atlas, *baked);
    const std::vector<std::uint32_t> added_texels = texels_of(atlas, *added);

    const int frames = frames_until_settled(ui);
    ASSERT_GT(frames, 0) << "characters still waiting";
    // Each frame made the glyphs it had time for.
    EXPECT_GT(frames, 1);
    EXPECT_GT(static_cast<long>(atlas.TexWidth) * atlas.TexHeight, 2 * first_area);
    EXPECT_EQ(ideographs_with_glyphs(large), kIdeographs);
    EXPECT_EQ(texels_of(atlas, *body.FindGlyphNoFallback('A')), baked_texels);
    const ImFontGlyph* moved = large.FindGlyphNoFallback(static_cast<ImWchar>(kFirstIdeograph));
    EXPECT_EQ(texels_of(atlas, *moved), added_texels);
    EXPECT_EQ(shared_texel(atlas), "");
    // The last frame drew with the glyphs' UVs in the grown texture.
    const ImGuiWindow* column = testing::shown_window("column");
    ASSERT_NE(column, nullptr);
    bool drawn = false;
    for (const ImDrawVert& vertex : column->DrawList->VtxBuffer) {
        drawn = drawn || (vertex.uv.x == moved->U0 && vertex.uv.y == moved->V0);
    }
    EXPECT_TRUE(drawn);
}

TEST(GlyphTexture, AtItsLargestTheTextureTakesWhatFitsAndTheRestGoesWithout) {
    if (!have_cjk()) GTEST_SKIP() << "fonts-dejavu-core or fonts-droid-fallback missing";
    struct Limit {
        Limit() { limit_font_texture(1024); }
        ~Limit() { limit_font_texture(8192); }
    } limit;
    const std::string text = ideographs();
    testing::UiHarness ui{[&] { draw_text(text); }};
    const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ui.frame();
    const ImFontGlyph* first = font_for_size(kPoints)->FindGlyphNoFallback(static_cast<ImWchar>(kFirstIdeograph));
    ASSERT_NE(first, nullptr);
    const std::vector<std::uint32_t> first_texels = texels_of(atlas, *first);
    // No frames without end for the characters that cannot have a glyph.
    ASSERT_GT(frames_until_settled(ui), 0) << "characters still waiting";
    EXPECT_EQ(atlas.TexWidth, 1024);
    EXPECT_EQ(atlas.TexHeight, 1024);
    const int found = ideographs_with_glyphs(*font_for_size(kPoints));
    EXPECT_GT(found, kIdeographs / 2);
    EXPECT_LT(found, kIdeographs);
    EXPECT_EQ(texels_of(atlas, *font_for_size(kPoints)->FindGlyphNoFallback(static_cast<ImWchar>(kFirstIdeograph))),
              first_texels);
    EXPECT_EQ(shared_texel(atlas), "");
    // A size asked for later still gets its letters where they fit, and draws.
    ImFont* small = font_for_size(9.5f);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small->FallbackGlyph, nullptr);
    ui.frame();
}

}  // namespace
}  // namespace halvic
