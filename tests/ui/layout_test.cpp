// The layout helpers: frames around their content, wrapping rows, scroll areas that
// stick to their bottom, the menu button and the link.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/ui_harness.h"
#include "ui/kit/layout.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

// A plain window at (0, 0) of 400 x 300 around whatever the test draws.
class LayoutTest : public ::testing::Test {
protected:
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("layout", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        if (content) content();
        ImGui::End();
    }
    std::function<void()> content;
    testing::UiHarness ui{[this] { draw(); }};
};

TEST_F(LayoutTest, FrameWrapsItsContentWithItsMargins) {
    Rect frame, inner;
    content = [&] {
        begin_frame(FrameStyle(Rgba{1, 2, 3, 255}, 1.0f, Rgba{4, 5, 6, 255}, 8.0f, Margin{14, 14, 9, 9}));
        ImGui::Dummy(ImVec2(100, 20));
        inner = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        frame = end_frame();
        // The next item comes below the frame.
        ImGui::Dummy(ImVec2(10, 10));
        EXPECT_GE(ImGui::GetItemRectMin().y, frame.max.y);
    };
    ui.frames(2);
    EXPECT_EQ(inner.min.x - frame.min.x, 14);
    EXPECT_EQ(inner.min.y - frame.min.y, 9);
    EXPECT_EQ(frame.width(), 100 + 28);
    EXPECT_EQ(frame.height(), 20 + 18);

    // Asked for a content width, the frame is at least that wide.
    content = [&] {
        begin_frame(FrameStyle(std::nullopt, 0, {}, 0, Margin{34, 34, 30, 30}), 400.0f - 68.0f - 20.0f);
        ImGui::Dummy(ImVec2(10, 10));
        frame = end_frame();
    };
    ui.frames(2);
    EXPECT_EQ(frame.width(), 400 - 20);
}

TEST_F(LayoutTest, WrappingRowStartsANewLineWhenTheNextItemDoesNotFit) {
    std::vector<ImVec2> positions;
    content = [&] {
        positions.clear();
        WrappingRow row(ImGui::GetCursorScreenPos().x + 250);
        for (int i = 0; i < 5; ++i) {
            row.next(100);
            positions.push_back(ImGui::GetCursorScreenPos());
            ImGui::Dummy(ImVec2(100, 20));
            positions.back() = ImGui::GetItemRectMin();
        }
    };
    ui.frames(2);
    ASSERT_EQ(positions.size(), 5u);
    // Two of 100 (with 8 between) fit into 250, the third goes to the next line.
    EXPECT_EQ(positions[1].y, positions[0].y);
    EXPECT_GT(positions[2].y, positions[0].y);
    EXPECT_EQ(positions[2].x, positions[0].x);
    EXPECT_EQ(positions[3].y, positions[2].y);
    EXPECT_GT(positions[4].y, positions[3].y);
}

TEST_F(LayoutTest, ScrollAreaSticksToItsBottomUntilScrolledAway) {
    int rows = 20;
    float scroll = 0, max_scroll = 0;
    std::optional<float> scroll_to;
    content = [&] {
        ScrollAreaOptions options;
        options.size = ImVec2(0, 200);
        options.stick_to_bottom = true;
        options.scroll_to = scroll_to;
        begin_scroll_area("##rows", options);
        for (int i = 0; i < rows; ++i) {
            ImGui::PushID(i);
            ImGui::Dummy(ImVec2(50, 30));
            ImGui::PopID();
        }
        scroll = ImGui::GetScrollY();
        max_scroll = ImGui::GetScrollMaxY();
        end_scroll_area();
    };
    ui.frames(3);
    ASSERT_GT(max_scroll, 0);
    EXPECT_FLOAT_EQ(scroll, max_scroll);
    // New rows at the end: still at the bottom.
    rows = 30;
    ui.frames(3);
    EXPECT_FLOAT_EQ(scroll, max_scroll);
    // Taken to the top, it stays there when more rows come.
    scroll_to = 0.0f;
    ui.frames(2);
    scroll_to.reset();
    rows = 40;
    ui.frames(3);
    EXPECT_FLOAT_EQ(scroll, 0);
    EXPECT_GT(max_scroll, 0);
}

// Whether any vertex of that colour lies on the rectangle's edge (within half a point).
bool colour_on_edge(ImVec2 min, ImVec2 max, ImU32 colour) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            if (vertex.col != colour) continue;
            // The toolkit's line normals come from the processor's approximate reciprocal
            // square root, so a stroke's outer edge lies about a point out, give or take a
            // little that differs between processors.
            const bool inside = vertex.pos.x >= min.x - 1.5f && vertex.pos.x <= max.x + 1.5f &&
                                vertex.pos.y >= min.y - 1.5f && vertex.pos.y <= max.y + 1.5f;
            const bool on_edge = std::abs(vertex.pos.x - min.x) < 1.5f || std::abs(vertex.pos.x - max.x) < 1.5f ||
                                 std::abs(vertex.pos.y - min.y) < 1.5f || std::abs(vertex.pos.y - max.y) < 1.5f;
            if (inside && on_edge) return true;
        }
    }
    return false;
}

// A selected item carries the accent outline over its fill, an unselected one none; a
// multi-line field has the same well as a single-line one.
TEST_F(LayoutTest, SelectedItemsAreOutlinedAndEveryFieldHasTheWell) {
    std::string bio = "Zeile eins";
    content = [&] {
        selectable("Ja##yes", true, 0, ImVec2(80, 24));
        ImGui::Dummy(ImVec2(0, 20));  // apart, so that one's edge is not the other's
        selectable("Nein##no", false, 0, ImVec2(80, 24));
        TextFieldOptions options;
        options.rows = 4;
        text_field("##bio", bio, options);
    };
    ui.frames(2);
    const ImU32 accent = to_imu32(installed_palette().accent);
    const auto yes = ui.find("Ja##yes");
    const auto no = ui.find("Nein##no");
    ASSERT_TRUE(yes && no);
    EXPECT_TRUE(colour_on_edge(yes->min, yes->max, accent));
    EXPECT_FALSE(colour_on_edge(no->min, no->max, accent));
    const auto field = ui.find("##bio");
    ASSERT_TRUE(field);
    EXPECT_TRUE(colour_on_edge(field->min, field->max, to_imu32(installed_palette().bg_rail)));
    EXPECT_GT(field->max.y - field->min.y, 4 * ImGui::GetTextLineHeight());
}

TEST_F(LayoutTest, MenuButtonOpensItsMenuAndTheLinkReportsItsClick) {
    int chosen = 0, links = 0;
    content = [&] {
        if (begin_menu_button("Mehr##menu")) {
            if (ImGui::MenuItem("Kopieren")) chosen = 1;
            end_menu_button();
        }
        // Text from elsewhere is data, also when it looks like an id or a format.
        if (link("https://example.org/%s##x", Rgba{90, 150, 210, 255})) ++links;
    };
    ui.frames(2);
    EXPECT_FALSE(ui.find("Kopieren").has_value());
    ASSERT_TRUE(ui.click("Mehr##menu"));
    ui.frame();
    ASSERT_TRUE(ui.click("Kopieren"));
    EXPECT_EQ(chosen, 1);
    ui.frame();
    ASSERT_TRUE(ui.click("##link"));
    EXPECT_EQ(links, 1);
}

}  // namespace
}  // namespace halvic
