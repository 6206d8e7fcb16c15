// The windows "Server" and "Kanal erstellen" headless: blank texts refused, texts sent
// as typed and taken out of their fields, the flags and choices that stay, and the
// channel window working on the server selected at the click.
#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/views/views.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using testing::ViewHarness;

class ServerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        t.sign_in();
        view.frame();
    }
    testing::TestClientApp t;
    ViewHarness view{t.app, draw_server_window};
};

TEST_F(ServerWindow, CreateAndJoinTakeNonBlankTextsAsTyped) {
    struct Case {
        const char* name;
        const char* server_name;
        const char* invite;
        // Buttons are found by their full ImGui label; the part after ## belongs to the id and is
        // not displayed.
        const char* button;
        std::optional<JobRequest> started;
    };
    // Blankness only decides whether a request starts; the text itself is not trimmed. "
    // Werkstatt  " goes out with its blanks, and an invite may be a bare code or a whole link,
    // passed on unparsed.
    const Case cases[] = {
        {"blank server name", "   ", "", "Erstellen", std::nullopt},
        {"empty server name", "", "", "Erstellen", std::nullopt},
        {"name with blanks around", "  Werkstatt  ", "", "Erstellen",
         JobRequest::CreateServer{"  Werkstatt  ", "gaming", false, "session-1", "csrf-1"}},
        {"blank invite", "", " \t ", "Beitreten##join_invite", std::nullopt},
        {"code", "", " GEHEIM42 ", "Beitreten##join_invite", JobRequest::JoinInvite{" GEHEIM42 ", "session-1", "csrf-1"}},
        {"link", "", "halvic://invite/GEHEIM42/", "Beitreten##join_invite",
         JobRequest::JoinInvite{"halvic://invite/GEHEIM42/", "session-1", "csrf-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.jobs->requests.clear();
        t.app.server_window_open = true;
        t.app.new_server_name = c.server_name;
        t.app.invite_input = c.invite;
        view.frame();
        ASSERT_TRUE(view.click(c.button));
        if (c.started) {
            EXPECT_EQ(t.jobs->requests, std::vector<JobRequest>{*c.started});
            EXPECT_FALSE(t.app.server_window_open);
            // Only the field that fed the request is checked for being emptied: the name after
            // CreateServer, the invite after JoinInvite.
            EXPECT_EQ(c.started->is<JobRequest::CreateServer>() ? t.app.new_server_name : t.app.invite_input, "");
        } else {
            EXPECT_TRUE(t.jobs->requests.empty());
            EXPECT_TRUE(t.app.server_window_open);
            EXPECT_EQ(t.app.new_server_name, c.server_name);
            EXPECT_EQ(t.app.invite_input, c.invite);
        }
    }
}

TEST_F(ServerWindow, ThePublicFlagStaysAsItWasLeft) {
    ASSERT_TRUE(view.click("Öffentlich sichtbar"));
    EXPECT_TRUE(t.app.new_server_public);
    // The second round does not set server_window_open again, although a creation clears it, so
    // this relies on draw_server_window drawing its button whatever that flag says.
    for (const char* name : {"Erster", "Zweiter"}) {
        t.app.new_server_name = name;
        view.frame();
        ASSERT_TRUE(view.click("Erstellen"));
    }
    // One click on the flag must cover both creations, so both requests carry true, in click
    // order.
    EXPECT_EQ(t.jobs->requests,
              (std::vector<JobRequest>{JobRequest::CreateServer{"Erster", "gaming", true, "session-1", "csrf-1"},
                                       JobRequest::CreateServer{"Zweiter", "gaming", true, "session-1", "csrf-1"}}));
    EXPECT_TRUE(t.app.new_server_public);
}

// The click gives the field the focus, and the frame after typing takes the text in before Enter
// is pressed. The final check on the name shows that the typing did arrive, so the empty request
// list is not just the result of an empty field.
TEST_F(ServerWindow, EnterDoesNotSubmit) {
    ASSERT_TRUE(view.click("##new_server_name"));
    view.ui().type("Werkstatt");
    view.frame();
    view.ui().press_key(ImGuiKey_Enter);
    view.frame();
    EXPECT_TRUE(t.jobs->requests.empty());
    EXPECT_EQ(t.app.new_server_name, "Werkstatt");
}

// Opens the window before the first frame but sets no server; the tests choose selected_server_id
// themselves, because it decides where the channel goes.
class ChannelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        t.sign_in();
        t.app.channel_window_open = true;
        view.frame();
    }
    testing::TestClientApp t;
    ViewHarness view{t.app, draw_create_channel_window};
};

TEST_F(ChannelWindow, CreateCases) {
    struct Case {
        const char* name;
        std::optional<std::string> server;
        const char* channel_name;
        std::optional<JobRequest> started;
        // Separate from `started`, because closing does not imply a request: without a server the
        // window closes, nothing is sent and "neu" stays in the field. A blank name keeps the
        // window open instead.
        bool closes;
        const char* name_left;
    };
    const Case cases[] = {
        {"blank name", "s-werkstatt", "  ", std::nullopt, false, "  "},
        {"name as typed", "s-werkstatt", " neu ",
         JobRequest::CreateChannel{"s-werkstatt", " neu ", "text", "session-1", "csrf-1"}, true, ""},
        {"no server selected", std::nullopt, "neu", std::nullopt, true, "neu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.jobs->requests.clear();
        t.app.channel_window_open = true;
        t.app.selected_server_id = c.server;
        t.app.new_channel_name = c.channel_name;
        view.frame();
        ASSERT_TRUE(view.click("Anlegen"));
        // No expected request becomes an empty list, so one comparison covers both outcomes and
        // also catches extra requests.
        EXPECT_EQ(t.jobs->requests, c.started ? std::vector<JobRequest>{*c.started} : std::vector<JobRequest>{});
        EXPECT_EQ(t.app.channel_window_open, !c.closes);
        EXPECT_EQ(t.app.new_channel_name, c.name_left);
    }
}

TEST_F(ChannelWindow, KindPickerKeepsItsChoiceAcrossCreations) {
    t.app.selected_server_id = "s-werkstatt";
    ASSERT_TRUE(view.click("Sprachkanal"));
    EXPECT_EQ(t.app.new_channel_kind, "voice");
    // The selected one changes nothing.
    ASSERT_TRUE(view.click("Sprachkanal"));
    EXPECT_EQ(t.app.new_channel_kind, "voice");
    t.app.new_channel_name = "Lounge";
    view.frame();
    ASSERT_TRUE(view.click("Anlegen"));
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::CreateChannel{"s-werkstatt", "Lounge", "voice",
                                                                                     "session-1", "csrf-1"}}));
    // Draws once more after the creation, so a reset of the kind during drawing would show up too.
    view.frame();
    EXPECT_EQ(t.app.new_channel_kind, "voice");
    ASSERT_TRUE(view.click("Textkanal"));
    EXPECT_EQ(t.app.new_channel_kind, "text");
}

}  // namespace
}  // namespace halvic
