// The settings window and the update banner headless: the profile form filled from the
// user, the presence picker, the theme buttons, the profile save, the release check and
// the install buttons, and signing out; the window works the same with or without a
// session stored.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/local_store.h"
#include "support/ui_harness.h"
#include "ui/frame.h"
#include "ui/views/views.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using testing::ViewHarness;

// Checks how the profile form is filled and how the settings window, the update banner and signing
// out act on the app state. Clicks go through a UI harness; their effects are read from t.app, the
// recorded requests, the recorded installs and the stored preferences. The helper here builds a
// user with fixed names and variable optional fields, which fill_profile_form copies into the
// form. File writes must be finished with finish_file_writes before the stored preferences are
// read back.
HalvicUser profile_user(std::optional<std::string> status, std::optional<std::string> custom_status,
                        std::optional<std::string> bio) {
    HalvicUser u;
    u.id = "u-me";
    u.username = "ich";
    u.display_name = "Ich Selbst";
    u.status = std::move(status);
    u.custom_status = std::move(custom_status);
    u.bio = std::move(bio);
    return u;
}

// The presence label selected in the last frame, if any.
std::optional<std::string> selected_presence(const ClientApp& app) {
    // Works from profile_status alone: a value outside these four, such as "offline", yields none.
    for (const char* value : {"online", "idle", "dnd", "invisible"})
        if (app.profile_status == value) return value;
    return std::nullopt;
}

TEST(ProfileForm, FilledFromTheUserOverwritingWhatWasTyped) {
    struct Case {
        const char* name;
        HalvicUser user;
        const char* status;
        const char* custom_status;
        const char* bio;
        std::optional<std::string> picker;
    };
    // A missing status becomes "online", but an unknown one is kept as it is and matches no picker
    // entry. Missing texts become empty strings, the same as texts that are empty.
    const Case cases[] = {
        {"everything set", profile_user("dnd", "Beschäftigt", "Hallo"), "dnd", "Beschäftigt", "Hallo", "dnd"},
        {"no status is online", profile_user(std::nullopt, std::nullopt, std::nullopt), "online", "", "", "online"},
        {"an unknown status selects nothing", profile_user("offline", "", ""), "offline", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestClientApp t;
        // Old text goes in first, so that a user without a custom status or bio has something to
        // overwrite: "alte Notiz" must end up as "".
        t.app.profile_display_name = "getippt";
        t.app.profile_custom_status = "alte Notiz";
        t.app.profile_bio = "alter Text";
        fill_profile_form(t.app, c.user);
        EXPECT_EQ(t.app.profile_display_name, "Ich Selbst");
        EXPECT_EQ(t.app.profile_status, c.status);
        EXPECT_EQ(t.app.profile_custom_status, c.custom_status);
        EXPECT_EQ(t.app.profile_bio, c.bio);
        EXPECT_EQ(selected_presence(t.app), c.picker);
    }
}

class SettingsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        t.sign_in();
        view.frame();
    }

    testing::TestClientApp t;
    // Banner and settings are drawn in the same frame, so one test can reach the install button of
    // each.
    ViewHarness view{t.app, [](ClientApp& app, const ThemePalette& palette) {
                         draw_update_banner_frame(app, palette);
                         draw_settings_window(app, palette);
                     }};
};

TEST_F(SettingsWindow, PresencePickerSetsTheStatusValue) {
    struct Case {
        const char* label;
        const char* value;
    };
    // Starts on a value no entry stands for, and "Online" comes last, so each of the four clicks
    // has to change the status.
    t.app.profile_status = "offline";
    for (const Case& c : {Case{"Abwesend", "idle"}, Case{"Bitte nicht stören", "dnd"}, Case{"Unsichtbar", "invisible"},
                          Case{"Online", "online"}}) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(view.click(c.label));
        EXPECT_EQ(t.app.profile_status, c.value);
    }
    // Picking a presence only edits the form; sending it is left to the save button.
    EXPECT_TRUE(t.jobs->requests.empty());
}

TEST_F(SettingsWindow, ThemeButtonsStoreAndApplyAlsoTheCurrentTheme) {
    // The repeated "Obsidian" is the click on the theme already in use, which must store and apply
    // as well.
    for (const char* name : {"Paper", "Obsidian", "Obsidian"}) {
        SCOPED_TRACE(name);
        // Pending writes have to end before the file is removed. A late one could bring the file
        // back and make the next click look as if it had stored something.
        finish_file_writes(t.app);
        std::filesystem::remove(prefs_path(t.environment));
        ASSERT_TRUE(view.click(name));
        finish_file_writes(t.app);
        EXPECT_EQ(load_prefs(t.environment).theme, t.app.prefs.theme);
        EXPECT_EQ(theme_display_name(t.app.prefs.theme), name);
        const ImVec4 window = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        // The palette holds channels from 0 to 255 and ImGui colours run from 0 to 1, hence the
        // division. Reading the global style shows that the theme was applied, not just stored.
        EXPECT_FLOAT_EQ(window.x, theme_palette(t.app.prefs.theme).bg_card.r / 255.0f);
    }
}

TEST_F(SettingsWindow, ProfileSaveSendsTheFormAsTypedOnEveryClickWithOrWithoutASession) {
    struct Case {
        const char* name;
        OptionalToken session, csrf;
    };
    const Case cases[] = {
        {"signed in", "session-1", "csrf-1"},
        {"no session stored", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.jobs->requests.clear();
        // Only the stored tokens change; the sign-in from SetUp is not undone. The request must
        // carry them as they are, including none.
        t.app.prefs.session_token = c.session;
        t.app.prefs.csrf_token = c.csrf;
        // The user has no custom status, so the field starts empty and the typed " Pause " is its
        // whole content.
        fill_profile_form(t.app, profile_user("idle", std::nullopt, "Über mich"));
        view.frame();
        ASSERT_TRUE(view.click("##profile_custom_status"));
        view.ui().type(" Pause ");
        view.frame();
        ASSERT_TRUE(view.click("Profil speichern"));
        ASSERT_TRUE(view.click("Profil speichern"));
        const JobRequest save =
            JobRequest::SaveProfile{"Ich Selbst", "idle", " Pause ", "Über mich", c.session, c.csrf};
        // Two clicks give two equal requests: saving does not block a second save, unlike the
        // update check.
        EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{save, save}));
        // The form keeps what was typed.
        EXPECT_EQ(t.app.profile_custom_status, " Pause ");
        // The theme buttons do not need a session either.
        ASSERT_TRUE(view.click("Slate"));
        finish_file_writes(t.app);
        EXPECT_EQ(load_prefs(t.environment).theme, Theme::Slate);
    }
}

TEST_F(SettingsWindow, ManualCheckMarksTheSectionBusyUntilTheResult) {
    EXPECT_TRUE(view.log().shows("Version 5.0.0 aktiv"));
    ASSERT_TRUE(view.click("Nach Updates suchen"));
    EXPECT_TRUE(t.app.update_busy);
    EXPECT_EQ(t.app.update_status, "Prüfe auf Updates...");
    // Nothing here delivers a result, so the busy flag and the status text come from the click
    // itself.
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::UpdateCheck{true}}));
    view.frame();
    EXPECT_TRUE(view.log().shows("Prüfe auf Updates..."));
    // Disabled while busy.
    ASSERT_TRUE(view.click("Nach Updates suchen"));
    // The click on the disabled button still reports true, so the unchanged count is what shows
    // that no second check started.
    EXPECT_EQ(t.jobs->requests.size(), 1u);
    // No banner without a ready update.
    EXPECT_FALSE(view.ui().find("Jetzt neu starten").has_value());
}

TEST_F(SettingsWindow, BothInstallButtonsApplyTheSameUpdateAndShowItsError) {
    // Chosen to trip label handling: ImGui hides what follows ## in a label, and %s would be read
    // as a placeholder if the version were used as a format string.
    const ReadyUpdate ready{"5.1.0##%s", "/tmp/Halvic.new.exe"};
    t.app.ready_update = ready;
    view.frame();
    EXPECT_FALSE(view.ui().find("Nach Updates suchen").has_value());
    // The version is data: the whole text shows, the id stays ours.
    EXPECT_TRUE(view.log().shows("Update v5.1.0##%s geladen und verifiziert."));
    EXPECT_TRUE(view.log().shows("v5.1.0##%s installieren"));
    // ImGui builds an id from ### onwards only, so the button is found whatever version its label
    // shows.
    ASSERT_TRUE(view.click("###update_install"));
    ASSERT_TRUE(view.click("Jetzt neu starten"));
    // The first attempt must not use up the update: both buttons hand over the same version and
    // path.
    EXPECT_EQ(t.installer->installed, (std::vector<ReadyUpdate>{ready, ready}));
    ASSERT_TRUE(t.app.toast.has_value());
    EXPECT_EQ(t.app.toast->text, "Laufende Programmdatei konnte nicht verschoben werden.");
    // The update stays ready for another try.
    EXPECT_EQ(t.app.ready_update, ready);
    EXPECT_TRUE(t.jobs->requests.empty());
}

TEST(SettingsSignOut, EndsTheSessionAndTheNextFrameShowsTheSignInCard) {
    testing::TestClientApp t;
    t.sign_in();
    t.app.settings_open = true;
    // Draws the whole app frame instead of the settings window alone, because the sign-in card has
    // to appear in its place.
    testing::UiHarness ui([&] { draw_frame(t.app); });
    apply_theme(t.app);
    ui.frames(2);
    ASSERT_TRUE(ui.click("Abmelden"));
    EXPECT_FALSE(t.app.signed_in);
    EXPECT_FALSE(t.app.settings_open);
    EXPECT_FALSE(t.app.prefs.session_token.has_value());
    // The request still carries both tokens although the stored session token is gone by now, so
    // they have to be taken before the session is cleared.
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::Logout{"session-1", "csrf-1"}}));
    // Widgets are looked up in what was drawn, so the signed-out state needs a frame of its own
    // first.
    ui.frame();
    EXPECT_TRUE(ui.find("Anmelden###auth_submit").has_value());
    EXPECT_FALSE(ui.find("Abmelden").has_value());
}

}  // namespace
}  // namespace halvic
