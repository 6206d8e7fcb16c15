// The shared widgets: initials, colour texts, the rail button's badge and shapes, and
// the avatar's geometry.
#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"
#include "ui/kit/widgets.h"

namespace halvic {
namespace {

TEST(InitialsOf, TableOfNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"anna berger", "AB"},
        {"  anna   berger  ", "AB"},
        {"anna\tberger\u3000carl", "AB"},  // tab and ideographic space separate words too
        {"anna", "AN"},
        {"a", "A"},
        {" anna", " A"},  // one word: the first two characters, the blank included
        {"   ", "  "},
        {"", "HL"},
        {"straße weg", "SW"},
        {"ßx", "SSX"},  // upper-casing ß gives SS
        {"élan vital", "ÉV"},
        {"ǆemal", "ǄE"},  // the full upper case, not the title case
        {"😀 smile", "😀S"},
    };
    for (const auto& [name, initials] : cases) EXPECT_EQ(initials_of(name), initials) << name;
}

TEST(ParseHexColor, TableOfTexts) {
    const Rgba fallback{1, 2, 3, 255};
    const Rgba green = rgb_hex(0x3ba55d);
    const std::pair<std::optional<std::string>, Rgba> cases[] = {
        {"#3ba55d", green},
        {"  #3ba55d \n", green},
        {"#3BA55D", green},
        {"##3ba55d", green},
        {"3ba55d", green},
        {"+abcde", rgb_hex(0x0abcde)},
        {"#3ba55", fallback},
        {"#3ba55d0", fallback},
        {"#zzzzzz", fallback},
        {"-abcde", fallback},
        {"++abcd", fallback},
        {"# 3ba55d", fallback},
        {"0x3ba5", fallback},
        {"", fallback},
        {"#", fallback},
        {std::nullopt, fallback},
    };
    for (const auto& [text, colour] : cases) {
        const Rgba got = parse_hex_color(text, fallback);
        EXPECT_EQ(got, colour) << text.value_or("(none)");
    }
}

TEST(UnreadBadge, DigitsUpToNineThenNinePlus) {
    EXPECT_EQ(unread_badge_text(0), "");
    EXPECT_EQ(unread_badge_text(1), "1");
    EXPECT_EQ(unread_badge_text(9), "9");
    EXPECT_EQ(unread_badge_text(10), "9+");
    EXPECT_EQ(unread_badge_text(250), "9+");
    EXPECT_EQ(unread_badge_text(UINT64_MAX), "9+");
}

TEST(RailLabel, WhiteOnDarkFillsTheThemesTextOnLightOnes) {
    const ThemePalette paper = theme_palette(Theme::Paper);
    const Rgba text = installed_palette().text;
    EXPECT_EQ(rail_label_colour(theme_palette(Theme::Graphite).bg_card), kWidgetWhite);
    EXPECT_EQ(rail_label_colour(rgb_hex(0x5865f2)), kWidgetWhite);
    EXPECT_EQ(rail_label_colour(paper.bg_card), text);
    EXPECT_EQ(rail_label_colour(rgb_hex(0xffffff)), text);
}

// Draws one rail button (or avatar) in a plain window and keeps what it returned.
class WidgetDrawing : public ::testing::Test {
protected:
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw_list = ImGui::GetWindowDrawList();
        first_vertex = draw_list->VtxBuffer.Size;
        if (avatar) {
            paint_avatar("anna berger", std::nullopt, 34, rgb_hex(0x445566), true);
        } else {
            ImGui::PushID("server-1");
            response = draw_rail_button("WE", selected, rgb_hex(0xe09145), rgb_hex(0x1e222b), unread);
            ImGui::PopID();
            if (response.clicked) ++clicks;
        }
        last_vertex = draw_list->VtxBuffer.Size;
        ImGui::End();
    }

    // The badge, the pill and the presence dot show as paint beyond the widget's square.
    // Anti-aliased edges reach half a point out; `slack` allows for them. Only what the
    // widget itself painted counts, not the window around it.
    bool painted_outside(ImVec2 min, ImVec2 max, float slack = 1.0f) const {
        for (int i = first_vertex; i < last_vertex; ++i) {
            const ImDrawVert& v = draw_list->VtxBuffer[i];
            if (v.pos.x < min.x - slack || v.pos.y < min.y - slack || v.pos.x > max.x + slack ||
                v.pos.y > max.y + slack)
                return true;
        }
        return false;
    }

    bool avatar = false;
    bool selected = false;
    std::uint64_t unread = 0;
    RailButtonResponse response;
    int clicks = 0;
    ImDrawList* draw_list = nullptr;
    int first_vertex = 0, last_vertex = 0;  // what the widget painted
    testing::UiHarness ui{[this] { draw(); }};
};

TEST_F(WidgetDrawing, RailButtonClaimsItsSquareAndReportsClicks) {
    ui.frames(2);
    const auto item = ui.find("##rail_button");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->max.x - item->min.x, 46);
    EXPECT_EQ(item->max.y - item->min.y, 46);
    ui.move_mouse(item->centre());
    ui.frame();
    EXPECT_TRUE(response.hovered);
    ui.click_at(item->centre());
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetDrawing, BadgeOnlyWhenNotSelectedAndUnread) {
    struct Case {
        bool selected;
        std::uint64_t unread;
        bool badge_or_pill;  // paints beyond the square
    };
    const Case cases[] = {{false, 0, false}, {false, 3, true}, {true, 0, true}, {true, 12, true}};
    for (const Case& c : cases) {
        selected = c.selected;
        unread = c.unread;
        ui.frames(2);
        const auto item = ui.find("##rail_button");
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(painted_outside(item->min, item->max), c.badge_or_pill) << c.selected << " " << c.unread;
    }
    // Selected with unread: the pill lies left of the square, no badge at the top right.
    selected = true;
    unread = 12;
    ui.frames(2);
    const auto item = ui.find("##rail_button");
    EXPECT_FALSE(painted_outside(ImVec2(item->min.x - 8, item->min.y), item->max));
}

TEST_F(WidgetDrawing, AvatarsPresenceDotReachesBeyondItsSquare) {
    avatar = true;
    ui.frames(2);
    // The square sits at the window's content start; the dot's centre 3 points inside
    // its bottom-right corner with a ring of radius 4.5.
    const ImVec2 min(100 + ImGui::GetStyle().WindowPadding.x, 100 + ImGui::GetStyle().WindowPadding.y);
    const ImVec2 max(min.x + 34, min.y + 34);
    EXPECT_TRUE(painted_outside(min, max));
    EXPECT_FALSE(painted_outside(min, ImVec2(max.x + 1.5f, max.y + 1.5f)));
}

}  // namespace
}  // namespace halvic
