// draw_frame headless: which screen shows for which state, what is drawn over it, the
// main layout's panel rectangles, the dialog windows' flags, the lightbox and the toast.
#include <gtest/gtest.h>

#include <cmath>

#include "support/ui_harness.h"
#include "ui/frame.h"
#include "ui/kit/theme.h"
#include "ui_test_support.h"

namespace halvic {
namespace {

using testing::shown_window;
using testing::window_rect_of;

// Each test changes t.app between frames and then reads back what the next frames drew. The
// harness callback reads t.app through this, so t is declared before ui: it is built first and
// destroyed last.
class FrameTest : public ::testing::Test {
protected:
    // Only the theme is set and no frame is drawn, so each test chooses the state its first frame
    // sees.
    void SetUp() override { apply_theme(t.app); }

    // Sets flags only; nothing shows until a frame runs. A frame may clear some of them again, so
    // a test that goes through several states calls this before each one. The toast gets the
    // current time on every call.
    void open_everything() {
        t.app.settings_open = true;
        t.app.server_window_open = true;
        t.app.channel_window_open = true;
        t.app.poll_window_open = true;
        t.app.toast = Toast{"Gespeichert.", Clock::now()};
        t.app.lightbox_url = "https://127.0.0.1:9/files/bild.png";
    }

    testing::TestClientApp t;
    testing::UiHarness ui{[this] { draw_frame(t.app); }};
};

// Which windows a state shows; the flags that the frame leaves set.
struct ScreenCase {
    const char* name;
    // The state put into the app; the fields below are what is expected of it.
    bool loading, signed_in;
    // overlays covers the windows that need no sign-in, so the settings window is not among them.
    // settings_stays_open is about the flag, not the window: while loading alone the flag survives
    // although no settings window shows.
    bool sign_in_card, main_layout, overlays, settings_stays_open;
};

TEST_F(FrameTest, ScreenMatrix) {
    const ScreenCase cases[] = {
        // Loading alone: nothing over it, and no flag is touched.
        {"loading", true, false, false, false, false, true},
        {"signed out", false, false, true, false, true, false},
        {"signed in", false, true, false, true, true, true},
        // The main layout follows signed_in alone.
        {"signed in while loading", true, true, false, true, true, true},
    };
    // All cases run on one app and one harness, so a window left over from the case before would
    // fail the next one. Both state flags are therefore set anew and everything is reopened: the
    // signed-out case ends with settings_open cleared.
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.app.loading = c.loading;
        t.app.signed_in = c.signed_in;
        open_everything();
        ui.frames(2);
        EXPECT_NE(shown_window("central_panel"), nullptr);
        EXPECT_EQ(ui.find("Anmelden###auth_submit").has_value(), c.sign_in_card);
        EXPECT_EQ(shown_window("server_rail") != nullptr, c.main_layout);
        EXPECT_EQ(shown_window("secondary_sidebar") != nullptr, c.main_layout);
        for (const char* overlay : {"Server", "Kanal erstellen", "Umfrage", "image_lightbox", "studio_toast"}) {
            EXPECT_EQ(shown_window(overlay) != nullptr, c.overlays) << overlay;
        }
        EXPECT_EQ(t.app.settings_open, c.settings_stays_open);
        // The settings need a signed-in user as well. Signed out, the overlays show but this gives
        // true && false, so the window must be absent.
        EXPECT_EQ(shown_window("Einstellungen") != nullptr, c.overlays && c.signed_in);
        EXPECT_TRUE(t.app.server_window_open && t.app.channel_window_open && t.app.poll_window_open);
    }
}

TEST_F(FrameTest, PanelsClaimTheirWidthsFromTheEdgesInward) {
    t.sign_in();
    // The pass without inspector runs first, so the second also shows the central panel giving up
    // width it had in earlier frames: its right edge moves from 1280 to 1032.
    for (InspectorMode mode : {InspectorMode::None, InspectorMode::Members}) {
        t.app.inspector = mode;
        ui.frames(2);
        const bool inspector = mode != InspectorMode::None;
        ASSERT_NE(shown_window("server_rail"), nullptr);
        const Rect rail = window_rect_of(shown_window("server_rail"));
        const Rect sidebar = window_rect_of(shown_window("secondary_sidebar"));
        const Rect central = window_rect_of(shown_window("central_panel"));
        EXPECT_EQ(rail.min.x, 0);
        EXPECT_EQ(rail.width(), 68);
        EXPECT_EQ(rail.height(), 800);
        EXPECT_EQ(sidebar.min.x, 68);
        EXPECT_EQ(sidebar.width(), 244);
        // The rail's 68 plus the sidebar's 244; the panels touch without a gap.
        EXPECT_EQ(central.min.x, 312);
        ImGuiWindow* right = shown_window("right_inspector");
        // Stops before the window is dereferenced below, and also fails if an inspector is drawn
        // in mode None.
        ASSERT_EQ(right != nullptr, inspector);
        if (inspector) {
            EXPECT_EQ(window_rect_of(right).min.x, 1280 - 248);
            EXPECT_EQ(window_rect_of(right).max.x, 1280);
            EXPECT_EQ(central.max.x, 1280 - 248);
        } else {
            // The central area reaches the right edge.
            EXPECT_EQ(central.max.x, 1280);
        }
        // The rail's margins: 10 left and right, 12 top and bottom.
        EXPECT_EQ(shown_window("server_rail")->WindowPadding.x, 10);
        EXPECT_EQ(shown_window("server_rail")->WindowPadding.y, 12);
    }
}

TEST_F(FrameTest, SigningOutClosesOnlyTheSettings) {
    t.sign_in();
    open_everything();
    t.app.lightbox_url.reset();
    ui.frames(2);
    EXPECT_TRUE(t.app.settings_open);
    // The flag alone changes here, so the closing checked below is done by draw_frame itself.
    t.app.signed_in = false;
    ui.frame();
    EXPECT_FALSE(t.app.settings_open);
    EXPECT_TRUE(t.app.server_window_open && t.app.channel_window_open && t.app.poll_window_open);
    // The frame before cleared the settings flag; the windows are looked up after one more frame,
    // drawn entirely in the new state.
    ui.frame();
    EXPECT_NE(shown_window("Server"), nullptr);
    EXPECT_EQ(shown_window("Einstellungen"), nullptr);
}

TEST_F(FrameTest, CloseButtonClearsTheWindowsFlag) {
    t.sign_in();
    t.app.server_window_open = true;
    ui.frames(3);
    ImGuiWindow* window = shown_window("Server");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 360);
    // ImGui derives the id of a title bar's close button from this string within the window's own
    // id scope, so the button can be found without a visible label.
    const ImGuiID close = window->GetID("#CLOSE");
    std::optional<testing::UiHarness::Item> button;
    for (const auto& item : ui.items())
        if (item.id == close) button = item;
    ASSERT_TRUE(button.has_value());
    ui.click_at(button->centre());
    // Read without another frame, so the click must have taken full effect when click_at returns.
    EXPECT_FALSE(t.app.server_window_open);
}

TEST_F(FrameTest, ToastSitsTwentyPointsFromTheBottomRightOverAnyScreen) {
    // Signed out comes first because sign_in is not undone within the test.
    for (bool signed_in : {false, true}) {
        if (signed_in) t.sign_in();
        t.app.toast = Toast{"Server Werkstatt beigetreten.", Clock::now()};
        ui.frames(3);
        ImGuiWindow* toast = shown_window("studio_toast");
        ASSERT_NE(toast, nullptr);
        const Rect rect = window_rect_of(toast);
        // 1280 - 20 and, below, 800 - 20. Only the bottom right corner is checked, so the toast's
        // size may vary with its text.
        EXPECT_FLOAT_EQ(rect.max.x, 1260);
        EXPECT_FLOAT_EQ(rect.max.y, 780);
        // Above every panel and window.
        EXPECT_EQ(ImGui::GetCurrentContext()->Windows.back(), toast);
    }
}

// Texture size, window size, expected image size.
struct LightboxCase {
    ImVec2 texture, window, image;
};

TEST(LightboxScale, FitsEightySixPercentAndNeverEnlarges) {
    // The expected scale is the smallest of 1, 0.86 * window width / texture width and the same
    // for the heights. For 1000x4000 that is min(1, 1.1008, 0.172), giving 172x688; for 100x50
    // both ratios exceed 1, so the size stays.
    const LightboxCase cases[] = {
        {{100, 50}, {1280, 800}, {100, 50}},
        {{4000, 1000}, {1280, 800}, {1100.8f, 275.2f}},  // width-bound, scale 0.2752
        {{1000, 4000}, {1280, 800}, {172.0f, 688.0f}},   // height-bound
        {{1280, 800}, {1280, 800}, {1100.8f, 688.0f}},
    };
    for (const LightboxCase& c : cases) {
        const ImVec2 image = lightbox_image_size(c.texture, c.window);
        EXPECT_NEAR(image.x, c.image.x, 0.01) << c.texture.x << "x" << c.texture.y;
        EXPECT_NEAR(image.y, c.image.y, 0.01) << c.texture.x << "x" << c.texture.y;
    }
}

TEST_F(FrameTest, LightboxPaintsTheImageCentredAndClosesOnAClick) {
    t.sign_in();
    const std::string url = "https://127.0.0.1:9/files/weit.png";
    // Stored under the same url the lightbox gets; 77 is the texture id by which painted_bounds
    // finds the image below.
    t.app.textures[url] = ImageTexture{77, 4000, 1000};
    t.app.lightbox_url = url;
    ui.frames(2);
    ASSERT_NE(shown_window("image_lightbox"), nullptr);
    const auto bounds = testing::painted_bounds(reinterpret_cast<ImTextureID>(std::uintptr_t{77}));
    ASSERT_TRUE(bounds.has_value());
    EXPECT_NEAR(bounds->width(), 1100.8, 0.01);
    EXPECT_NEAR(bounds->height(), 275.2, 0.01);
    EXPECT_NEAR((bounds->min.x + bounds->max.x) / 2, 640, 0.01);
    EXPECT_NEAR((bounds->min.y + bounds->max.y) / 2, 400, 0.01);
    // A click on the image itself counts.
    ui.click_at(ImVec2(640, 400));
    EXPECT_FALSE(t.app.lightbox_url.has_value());
}

TEST_F(FrameTest, LightboxWithoutTextureShowsTheDarkLayerAndClosesOnAClickAnywhere) {
    t.sign_in();
    t.app.lightbox_url = "https://127.0.0.1:9/files/kaputt.png";
    // The url must be set before this line, which dereferences it.
    t.app.failed_images.insert(*t.app.lightbox_url);
    ui.frames(2);
    ASSERT_NE(shown_window("image_lightbox"), nullptr);
    // ImGui keeps its windows in display order, back to front, so the last one lies on top.
    EXPECT_EQ(ImGui::GetCurrentContext()->Windows.back(), shown_window("image_lightbox"));
    // Near the bottom left corner, outside even the largest centred image, which would start at x
    // = 89.6 and end at y = 744.
    ui.click_at(ImVec2(5, 795));
    EXPECT_FALSE(t.app.lightbox_url.has_value());
    ui.frame();
    EXPECT_EQ(shown_window("image_lightbox"), nullptr);
}

TEST_F(FrameTest, EscapeClosesTheLightboxWhileATextFieldHasTheFocusAndKeepsItsText) {
    // The sign-in card's field has the focus; the lightbox lies over it.
    ui.frames(2);
    ASSERT_TRUE(ui.click("##auth_username"));
    ui.type("mara");
    ui.frame();
    ASSERT_EQ(t.app.auth_username, "mara");
    // Set only after the typing, since the lightbox would cover the field and take the click meant
    // for it.
    t.app.lightbox_url = "https://127.0.0.1:9/files/bild.png";
    ui.frame();
    // Shows that the lightbox survives a frame with the field focused, so it is the Escape below
    // that closes it.
    ASSERT_TRUE(t.app.lightbox_url.has_value());
    ui.press_key(ImGuiKey_Escape);
    ui.frame();
    EXPECT_FALSE(t.app.lightbox_url.has_value());
    // An ImGui text field that receives Escape normally goes back to the text it had when it was
    // activated, which would lose the typed name.
    EXPECT_EQ(t.app.auth_username, "mara");
}

TEST_F(FrameTest, LoadingScreenShowsItsTextInTheMiddle) {
    t.app.loading = true;
    ui.frames(2);
    ImGuiWindow* panel = shown_window("central_panel");
    ASSERT_NE(panel, nullptr);
    // Without rail and sidebar the panel takes the whole window instead of starting at 312.
    EXPECT_EQ(window_rect_of(panel).width(), 1280);
    EXPECT_EQ(window_rect_of(panel).height(), 800);
    EXPECT_EQ(panel->WindowPadding.x, 0);
}

}  // namespace
}  // namespace halvic
