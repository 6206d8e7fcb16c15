// The palettes and the toolkit style derived from them.
#include <gtest/gtest.h>

#include "imgui.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

// Checks the fixed palette values and the ImGui style built from them. The first two tests call
// plain functions and need no toolkit. The fixture tests create an ImGui context, since
// apply_theme is judged by the style of the current context. Colours that no palette names are
// compared with ImGui's own light or dark style, built fresh in the test, so no toolkit number is
// repeated here.
TEST(ThemePalette, TableRowsAndDisplayNames) {
    EXPECT_FALSE(theme_palette(Theme::Graphite).is_light);
    EXPECT_EQ(theme_palette(Theme::Graphite).accent, rgb_hex(0xe09145));
    EXPECT_EQ(theme_palette(Theme::Obsidian).bg_rail, rgb_hex(0x070a0a));
    // In Obsidian accent and success are one colour.
    EXPECT_EQ(theme_palette(Theme::Obsidian).accent, theme_palette(Theme::Obsidian).success);
    EXPECT_EQ(theme_palette(Theme::Slate).text_muted, rgb_hex(0x90a0b7));
    EXPECT_TRUE(theme_palette(Theme::Paper).is_light);
    EXPECT_EQ(theme_palette(Theme::Paper).danger, rgb_hex(0xc93b37));
    // Dividers are translucent: black at 24/255, about 9 %, on the light theme, and white at
    // 18/255, about 7 %, on Slate.
    EXPECT_EQ(theme_palette(Theme::Paper).divider, (Rgba{0, 0, 0, 24}));
    EXPECT_EQ(theme_palette(Theme::Slate).divider, (Rgba{255, 255, 255, 18}));
    EXPECT_EQ(theme_display_name(Theme::Graphite), "Graphite");
    EXPECT_EQ(theme_display_name(Theme::Paper), "Paper");
}

TEST(ThemeStyle, SelectionFillIsTheAccentScaledInLinearLight) {
    // #e09145: linear 0.745, 0.283, 0.0595; times 0.32 and back to sRGB.
    const Rgba fill = selection_fill_premultiplied(rgb_hex(0xe09145));
    // Alpha is scaled without a transfer curve: 0.32 * 255 = 81.6, rounded to 82, hence the exact
    // comparison.
    EXPECT_EQ(fill.a, 82);
    // Red: 0.745 * 0.32 = 0.238 linear, which is 134 in sRGB. Scaling the sRGB byte directly would
    // give 224 * 0.32 = 72, far outside the tolerance of 1.
    EXPECT_NEAR(fill.r, 134, 1);
    EXPECT_NEAR(fill.g, 85, 1);
    EXPECT_NEAR(fill.b, 38, 1);
}

class ThemeStyleTest : public ::testing::Test {
protected:
    // gtest builds a new fixture object for each test, so a style installed by one test does not
    // reach the next.
    ThemeStyleTest() { context_ = ImGui::CreateContext(); }
    ~ThemeStyleTest() override { ImGui::DestroyContext(context_); }
    ImGuiContext* context_;
};

TEST_F(ThemeStyleTest, NamedColoursComeFromThePaletteTheRestFromTheBase) {
    for (Theme theme : {Theme::Graphite, Theme::Obsidian, Theme::Slate, Theme::Paper}) {
        const ThemePalette palette = theme_palette(theme);
        const ImGuiStyle style = theme_style(palette);
        ImGuiStyle base;
        // The expected base follows is_light, the same flag that the table test checks for
        // Graphite and Paper.
        if (palette.is_light) ImGui::StyleColorsLight(&base);
        else ImGui::StyleColorsDark(&base);
        auto same = [](ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; };
        EXPECT_TRUE(same(style.Colors[ImGuiCol_Text], to_vec4(palette.text)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_WindowBg], to_vec4(palette.bg_card)));
        // Framed widgets (checkboxes, radios, combos) have the states of the other widgets.
        EXPECT_TRUE(same(style.Colors[ImGuiCol_FrameBg], to_vec4(palette.bg_card)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_FrameBgHovered], to_vec4(palette.bg_active)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_FrameBgActive], to_vec4(palette.accent)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_Button], to_vec4(palette.bg_card)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_Border], to_vec4(palette.divider)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonHovered], to_vec4(palette.bg_active)));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_ButtonActive], to_vec4(palette.accent)));
        // Not named: the base's own value.
        EXPECT_TRUE(same(style.Colors[ImGuiCol_CheckMark], base.Colors[ImGuiCol_CheckMark]));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_PlotHistogram], base.Colors[ImGuiCol_PlotHistogram]));
        EXPECT_TRUE(same(style.Colors[ImGuiCol_TextDisabled], base.Colors[ImGuiCol_TextDisabled]));
        EXPECT_EQ(style.WindowRounding, 10);
        EXPECT_EQ(style.FrameRounding, 7);
        EXPECT_EQ(style.WindowBorderSize, 1);
    }
}

TEST_F(ThemeStyleTest, SwitchingFromPaperToADarkThemeResetsTheBase) {
    ClientApp app;
    app.prefs.theme = Theme::Paper;
    apply_theme(app);
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_CheckMark].x, light.Colors[ImGuiCol_CheckMark].x);
    EXPECT_EQ(installed_palette(), theme_palette(Theme::Paper));
    // The same context goes from light to dark, so values left over from Paper would still be
    // there.
    app.prefs.theme = Theme::Slate;
    apply_theme(app);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    // SliderGrab, PlotLines and ModalWindowDimBg have a different red in ImGui's light and dark
    // styles, so a base that stayed light fails here.
    for (ImGuiCol colour : {ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_PlotLines, ImGuiCol_ModalWindowDimBg}) {
        EXPECT_EQ(ImGui::GetStyle().Colors[colour].x, dark.Colors[colour].x) << colour;
        EXPECT_EQ(ImGui::GetStyle().Colors[colour].w, dark.Colors[colour].w) << colour;
    }
}

}  // namespace
}  // namespace halvic
