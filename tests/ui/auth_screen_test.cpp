// The sign-in card headless: validation and submit rules (button and Enter, busy), the
// tabs with registration open or closed, and the theme swatches saving the preferences.
#include <gtest/gtest.h>

#include "platform/local_store.h"
#include "support/ui_harness.h"
#include "ui/frame.h"
#include "ui/kit/theme.h"

namespace halvic {
namespace {

// ImGui takes the id from "###" onwards, so the caption can change while the button stays the same
// widget. The tests match on this suffix for the same reason.
constexpr const char* kSubmit = "###auth_submit";

// Drives the real frame function on a signed-out app. Tests set fields of t.app or go through the
// widgets, then read the recorded jobs and the items of the last frame.
class SignInCard : public ::testing::Test {
protected:
    void SetUp() override {
        apply_theme(t.app);
        // Clicks need items from a finished frame; the second frame lets ImGui settle window sizes
        // first.
        ui.frames(2);
    }

    // The click gives the field the focus and the text goes in at the caret, so existing text is
    // extended and not replaced. A failed ASSERT leaves just this helper, and the test itself goes
    // on.
    void type_into(const char* field, std::string_view text) {
        ASSERT_TRUE(ui.click(field)) << field;
        ui.type(text);
        ui.frame();
    }

    // The submit button's item of the last frame, whatever its caption.
    std::optional<testing::UiHarness::Item> submit_button() const {
        for (const auto& item : ui.items())
            if (item.label.ends_with(kSubmit)) return item;
        return std::nullopt;
    }
    void click_submit() {
        const auto button = submit_button();
        ASSERT_TRUE(button.has_value());
        ui.click_at(button->centre());
    }
    void press_enter() {
        ui.press_key(ImGuiKey_Enter);
        ui.frame();
    }

    testing::TestClientApp t;
    // Declared after t because the draw callback reads t.app: members are destroyed in reverse
    // order, so the harness goes first.
    testing::UiHarness ui{[this] { draw_frame(t.app); }};
};

// What the fields hold, and what a click on the submit button must lead to.
struct SubmitCase {
    const char* name;
    std::uint8_t tab;
    const char* username;
    const char* display_name;
    const char* email;
    const char* password;
    std::optional<JobRequest> started;  // none when the validation message shows
};

// User name and password are both required, but judged differently: a user name of blanks counts
// as missing while a password of blanks is accepted. Accepted texts reach the job untrimmed, as "
// demo " shows.
TEST_F(SignInCard, SubmitChecksTheFieldsAndStartsTheJobWithTheirTexts) {
    const SubmitCase cases[] = {
        {"blank user name", 0, "   ", "", "", "geheim", std::nullopt},
        {"empty password", 0, "demo", "", "", "", std::nullopt},
        {"blank password is a password", 0, "demo", "", "", "  ", JobRequest::Login{"demo", "  "}},
        {"texts as typed", 0, " demo ", "", "", "demo-passwort", JobRequest::Login{" demo ", "demo-passwort"}},
        {"registration", 1, "neu", "Neue", "neu@example.org", "pw",
         JobRequest::Register{"neu", "Neue", "neu@example.org", "pw"}},
        {"blank display name takes the user name", 1, "neu", "  ", "", "pw",
         JobRequest::Register{"neu", "neu", "", "pw"}},
        {"registration validates too", 1, "", "Neue", "neu@example.org", "pw", std::nullopt},
    };
    for (const SubmitCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.jobs->requests.clear();
        // A case that started a job leaves the busy flag set, which would block the next case's
        // click.
        t.app.auth_busy = false;
        // An old error makes both outcomes visible: a started job must clear it, a refused one
        // must replace it with the validation message.
        t.app.auth_error = "alter Fehler";
        t.app.auth_tab = c.tab;
        t.app.auth_username = c.username;
        t.app.auth_display_name = c.display_name;
        t.app.auth_email = c.email;
        t.app.auth_password = c.password;
        // Draws the card for the tab just chosen, so that the click uses the button's current
        // position.
        ui.frame();
        click_submit();
        if (c.started) {
            EXPECT_EQ(t.jobs->requests, std::vector<JobRequest>{*c.started});
            EXPECT_TRUE(t.app.auth_busy);
            EXPECT_FALSE(t.app.auth_error.has_value());
        } else {
            EXPECT_TRUE(t.jobs->requests.empty());
            EXPECT_FALSE(t.app.auth_busy);
            EXPECT_EQ(t.app.auth_error, "Bitte Benutzername und Passwort eingeben.");
        }
        // The invite code is never sent here.
        EXPECT_EQ(t.app.invite_code, "");
    }
}

TEST_F(SignInCard, EnterInThePasswordFieldSubmitsAndBusyBlocksBoth) {
    type_into("##auth_username", "demo");
    type_into("##auth_password", "demo-passwort");
    EXPECT_TRUE(t.jobs->requests.empty());
    press_enter();
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::Login{"demo", "demo-passwort"}}));
    ASSERT_TRUE(t.app.auth_busy);
    // The caption is chosen while drawing, so the busy text is looked for one frame after Enter
    // started the job.
    ui.frame();
    EXPECT_EQ(submit_button()->label, "Wird verbunden...###auth_submit");

    // While the request runs neither a click nor Enter submits again.
    click_submit();
    type_into("##auth_password", "x");
    press_enter();
    EXPECT_EQ(t.jobs->requests.size(), 1u);
}

TEST_F(SignInCard, EnterInAnotherFieldDoesNotSubmit) {
    // With the password already filled in, validation would pass once the user name is typed; what
    // holds the job back is the field in which Enter was pressed.
    t.app.auth_password = "demo-passwort";
    type_into("##auth_username", "demo");
    press_enter();
    EXPECT_TRUE(t.jobs->requests.empty());
    type_into("##auth_invite_code", "GEHEIM42");
    press_enter();
    EXPECT_TRUE(t.jobs->requests.empty());
    EXPECT_EQ(t.app.invite_code, "GEHEIM42");
}

TEST_F(SignInCard, EscapeInAFieldKeepsWhatWasTyped) {
    t.app.auth_username = "de";
    // Clicking the middle of the field puts the caret behind the short text, so "de" becomes
    // "demo". An ImGui text field reverts its edits on Escape by default, which is what this test
    // rules out.
    type_into("##auth_username", "mo");
    ui.press_key(ImGuiKey_Escape);
    ui.frame();
    EXPECT_EQ(t.app.auth_username, "demo");
    // The field gave up the focus: typing goes nowhere.
    ui.type("x");
    ui.frame();
    EXPECT_EQ(t.app.auth_username, "demo");
}

// Switching tabs happens inside the click's frames, but the fields of the new tab are looked up
// after one more frame.
TEST_F(SignInCard, TabsShowTheirFieldsAndClearTheError) {
    EXPECT_FALSE(ui.find("##auth_email").has_value());
    EXPECT_EQ(submit_button()->label, "Anmelden###auth_submit");
    t.app.auth_error = "Falsches Passwort.";
    ASSERT_TRUE(ui.click("Konto erstellen"));
    EXPECT_EQ(t.app.auth_tab, 1);
    EXPECT_FALSE(t.app.auth_error.has_value());
    ui.frame();
    for (const char* field : {"##auth_username", "##auth_display_name", "##auth_email", "##auth_password",
                              "##auth_invite_code"}) {
        EXPECT_TRUE(ui.find(field).has_value()) << field;
    }
    EXPECT_EQ(submit_button()->label, "Registrieren###auth_submit");

    t.app.auth_error = "Name vergeben.";
    // The whole label is used since the submit button of the sign-in tab shows the same word.
    ASSERT_TRUE(ui.click("Anmelden##auth_tab_sign_in"));
    EXPECT_EQ(t.app.auth_tab, 0);
    EXPECT_FALSE(t.app.auth_error.has_value());
    ui.frame();
    EXPECT_FALSE(ui.find("##auth_display_name").has_value());
    // The invite field is on the sign-in tab too.
    EXPECT_TRUE(ui.find("##auth_invite_code").has_value());
}

// The two tabs share 400 less a gap of 8, so each is 196 wide: 440 to 636 and 644 to 840.
TEST_F(SignInCard, TabsAreHalfTheCardLessTheGapAndDoNotTouch) {
    // The card's content is 400 wide, centred in 1280: it starts at 440.
    struct TabCase {
        const char* label;
        float left, right;
    };
    const TabCase cases[] = {
        {"Anmelden##auth_tab_sign_in", 440, 440 + 196},
        {"Konto erstellen##auth_tab_register", 440 + 196 + 8, 840},
    };
    // Negative until the first tab is seen; the second tab must then start at the same height.
    float top = -1;
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.label);
        const auto tab = ui.find(c.label);
        ASSERT_TRUE(tab.has_value());
        EXPECT_FLOAT_EQ(tab->min.x, c.left);
        EXPECT_FLOAT_EQ(tab->max.x, c.right);
        EXPECT_FLOAT_EQ(tab->max.y - tab->min.y, 34);
        if (top >= 0) {
            EXPECT_FLOAT_EQ(tab->min.y, top);
        }
        top = tab->min.y;
    }
}

TEST_F(SignInCard, TheChosenTabHasTheSelectionFillAndAnAccentOutline) {
    const auto tab = ui.find("Anmelden##auth_tab_sign_in");
    ASSERT_TRUE(tab.has_value());
    const ImU32 accent = to_imu32(theme_palette(t.app.prefs.theme).accent);
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_NE(data, nullptr);
    // Some vertex in the accent colour lies on the tab's edge.
    bool outlined = false;
    for (int list = 0; list < data->CmdListsCount && !outlined; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            // About a point either way: the stroke's outer edge comes from the processor's
            // approximate reciprocal square root, which differs a little between processors.
            const bool on_edge = vertex.pos.x >= tab->min.x - 1.5f && vertex.pos.x <= tab->max.x + 1.5f &&
                                 vertex.pos.y >= tab->min.y - 1.5f && vertex.pos.y <= tab->min.y + 1.5f;
            if (vertex.col == accent && on_edge) outlined = true;
        }
    }
    EXPECT_TRUE(outlined);
}

TEST_F(SignInCard, ClosedRegistrationHidesTheTabButKeepsAChosenOne) {
    t.app.registration_open = false;
    ui.frame();
    EXPECT_FALSE(ui.find("Konto erstellen").has_value());
    EXPECT_TRUE(ui.find("Anmelden##auth_tab_sign_in").has_value());

    // Chosen before registration closed: its fields stay until "Anmelden" is clicked.
    t.app.auth_tab = 1;
    // One frame with the tab already chosen shows that the fields follow auth_tab, even though the
    // button for that tab is gone.
    ui.frame();
    EXPECT_TRUE(ui.find("##auth_email").has_value());
    EXPECT_EQ(submit_button()->label, "Registrieren###auth_submit");
    ASSERT_TRUE(ui.click("Anmelden##auth_tab_sign_in"));
    ui.frame();
    EXPECT_FALSE(ui.find("##auth_email").has_value());
}

TEST_F(SignInCard, SwatchClickStoresTheThemeAndRestylesAtOnce) {
    ASSERT_TRUE(ui.click("##swatch_paper"));
    EXPECT_EQ(t.app.prefs.theme, Theme::Paper);
    finish_file_writes(t.app);
    EXPECT_EQ(load_prefs(t.environment).theme, Theme::Paper);
    // Paper's windows are white, and its text-field wells are its bg_rail.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].z, 1.0f);
    EXPECT_EQ(installed_palette().bg_rail, rgb_hex(0xdfdbd2));

    ASSERT_TRUE(ui.click("##swatch_slate"));
    finish_file_writes(t.app);
    EXPECT_EQ(load_prefs(t.environment).theme, Theme::Slate);
    // Clicking the current theme stores it again.
    std::filesystem::remove(prefs_path(t.environment));
    ASSERT_TRUE(ui.click("##swatch_slate"));
    finish_file_writes(t.app);
    EXPECT_EQ(load_prefs(t.environment).theme, Theme::Slate);
    EXPECT_TRUE(std::filesystem::exists(prefs_path(t.environment)));
}

// Each swatch must start to the right of the one before; the initial -1 lets the first one pass at
// any position on the screen.
TEST_F(SignInCard, SwatchesReadInThemeOrderFromLeftToRight) {
    float last_x = -1;
    for (const char* swatch : {"##swatch_graphite", "##swatch_obsidian", "##swatch_slate", "##swatch_paper"}) {
        const auto item = ui.find(swatch);
        ASSERT_TRUE(item.has_value()) << swatch;
        EXPECT_EQ(item->max.x - item->min.x, 18);
        EXPECT_GT(item->min.x, last_x) << swatch;
        last_x = item->min.x;
    }
    // The last one ends at the card's right content edge: centred card of 400 + 2 x 34.
    EXPECT_FLOAT_EQ(ui.find("##swatch_paper")->max.x, (1280 + 400) / 2.0f);
}

}  // namespace
}  // namespace halvic
