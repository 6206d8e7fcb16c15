// Text in other scripts drawn headless: the glyphs a frame's draw data uses are the
// characters' own, not the fallback glyph, once the atlas has taken them in.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <utility>

#include "imgui_internal.h"
#include "support/ui_harness.h"
#include "ui/shell/fonts.h"
#include "ui/frame.h"
#include "ui/kit/layout.h"
#include "ui_test_support.h"

namespace halvic {
namespace {

std::set<std::pair<float, float>> texture_corners(const ImDrawList& draw_list) {
    std::set<std::pair<float, float>> corners;
    for (const ImDrawVert& vertex : draw_list.VtxBuffer) corners.emplace(vertex.uv.x, vertex.uv.y);
    return corners;
}

TEST(TextInOtherScripts, AToastInCyrillicGreekAndChineseShowsTheirOwnGlyphs) {
    if (!std::filesystem::exists(FontFiles{}.text) || !std::filesystem::exists(FontFiles{}.cjk)) {
        GTEST_SKIP() << "fonts-dejavu-core or fonts-droid-fallback missing";
    }
    testing::TestClientApp t;
    testing::UiHarness ui{[&] { draw_frame(t.app); }};
    ui.frames(2);  // the sign-in card's sizes are baked
    t.app.toast = Toast{"Server Щит beigetreten. Ωμέγα 中文", Clock::now()};
    // The first frame asks for the toast's size, the next for its characters, the third
    // draws them, and the toast takes its new width in the one after.
    ui.frames(4);
    ImGuiWindow* toast = testing::shown_window("studio_toast");
    ASSERT_NE(toast, nullptr);
    const ImFont* font = font_for_size(13.0f);
    const auto corners = texture_corners(*toast->DrawList);
    for (char32_t c : {U'Щ', U'Ω', U'έ', U'中', U'文'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        ASSERT_NE(glyph, nullptr);
        EXPECT_NE(glyph, font->FallbackGlyph);
        EXPECT_TRUE(corners.count({glyph->U0, glyph->V0})) << "glyph not drawn";
    }
    const ImFontGlyph* fallback = font->FallbackGlyph;
    ASSERT_NE(fallback, nullptr);
    EXPECT_FALSE(corners.count({fallback->U0, fallback->V0})) << "a fallback glyph was drawn";
    // A size that was baked already and showed none of them did not take them in.
    EXPECT_EQ(font_for_size(24.0f)->FindGlyphNoFallback(0x4E2D), nullptr);
}

TEST(TextInOtherScripts, TypedCharactersAreAddedAtTheFieldsSize) {
    if (!std::filesystem::exists(FontFiles{}.text)) GTEST_SKIP() << "fonts-dejavu-core missing";
    std::string text;
    testing::UiHarness ui{[&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 100));
        ImGui::Begin("field");
        text_field("##typed", text, {200.0f});
        ImGui::End();
    }};
    ui.frame();
    ASSERT_TRUE(ui.click("##typed"));
    ui.type("Ωμ");
    ui.frames(3);
    EXPECT_EQ(text, "Ωμ");
    EXPECT_NE(font_for_size(14.0f)->FindGlyphNoFallback(0x3A9), nullptr);
}

TEST(TextInOtherScripts, TextHandedStraightToTheToolkitIsTakenInToo) {
    if (!std::filesystem::exists(FontFiles{}.text) || !std::filesystem::exists(FontFiles{}.cjk)) {
        GTEST_SKIP() << "fonts-dejavu-core or fonts-droid-fallback missing";
    }
    // A plain ImGui label and button, with no helper of ours in between.
    testing::UiHarness ui{[&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 100));
        ImGui::Begin("plain");
        ImGui::TextUnformatted("Жук \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
        ImGui::Button("\xe6\x97\xa5\xe6\x9c\xac##plain_button");
        ImGui::End();
    }};
    ui.frames(3);
    for (char32_t c : {U'Ж', U'\u05E9', U'\u65E5', U'\u672C'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        const ImFontGlyph* glyph = font_for_size(14.0f)->FindGlyphNoFallback(static_cast<ImWchar>(c));
        EXPECT_NE(glyph, nullptr);
    }
}

}  // namespace
}  // namespace halvic
