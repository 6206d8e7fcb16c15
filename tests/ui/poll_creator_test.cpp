// The poll creator headless: what may be published (question, at least two non-blank
// options, an open channel), what is sent, the six-option limit and the form after a
// publish.
#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/views/views.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using testing::ViewHarness;

class PollCreator : public ::testing::Test {
protected:
    void SetUp() override {
        t.sign_in();
        t.app.poll_window_open = true;
        t.app.selected_channel_id = "c-allgemein";
        view.frame();
    }
    testing::TestClientApp t;
    // Stays below t: members are built in declaration order, and this one takes t.app.
    ViewHarness view{t.app, draw_poll_creator};
};

TEST_F(PollCreator, PublishRule) {
    struct Case {
        const char* name;
        const char* question;
        std::vector<std::string> options;
        std::optional<std::string> channel;
        std::optional<std::vector<std::string>> sent;  // none: nothing happens
    };
    // Blank options are dropped before counting: "Montag", "Dienstag" and " " leave two and are
    // sent, while " " and "b" leave one and are refused.
    const Case cases[] = {
        {"two filled, a third blank", "Wann?", {"Montag", "Dienstag", " "}, "c-allgemein",
         std::vector<std::string>{"Montag", "Dienstag"}},
        {"options trimmed", "Wann?", {" a ", "b"}, "c-allgemein", std::vector<std::string>{"a", "b"}},
        {"a blank option leaves one", "Wann?", {" ", "b"}, "c-allgemein", std::nullopt},
        {"blank question", "   ", {"a", "b"}, "c-allgemein", std::nullopt},
        {"no channel open", "Wann?", {"a", "b"}, std::nullopt, std::nullopt},
        {"direct conversation", "Wann?", {"a", "b"}, "d-demo-mara", std::vector<std::string>{"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, and a publish closes the window and empties the form, so
        // request list, window flag and form are set anew for each case.
        t.jobs->requests.clear();
        t.app.poll_window_open = true;
        t.app.poll_question = c.question;
        t.app.poll_options = c.options;
        t.app.selected_channel_id = c.channel;
        view.frame();
        ASSERT_TRUE(view.click("Veröffentlichen"));
        if (c.sent) {
            // A case with `sent` must also name a channel, since c.channel is dereferenced here.
            EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::CreatePoll{
                                            *c.channel, c.question, *c.sent, false, "session-1", "csrf-1"}}));
            EXPECT_FALSE(t.app.poll_window_open);
            EXPECT_EQ(t.app.poll_question, "");
            EXPECT_EQ(t.app.poll_options, (std::vector<std::string>{"", ""}));
        } else {
            EXPECT_TRUE(t.jobs->requests.empty());
            EXPECT_TRUE(t.app.poll_window_open);
            // A refusal leaves the form untouched, down to the blank option " ", so the user can
            // correct it.
            EXPECT_EQ(t.app.poll_question, c.question);
            EXPECT_EQ(t.app.poll_options, c.options);
        }
    }
}

TEST_F(PollCreator, QuestionGoesWithItsBlanksAndMultipleChoiceStays) {
    ASSERT_TRUE(view.click("Mehrfachauswahl"));
    // Unlike the options, the question is not trimmed: the blanks around it must reach the
    // request.
    t.app.poll_question = "  Pizza oder Pasta?  ";
    t.app.poll_options = {"Pizza", "Pasta"};
    view.frame();
    ASSERT_TRUE(view.click("Veröffentlichen"));
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::CreatePoll{
                                    "c-allgemein", "  Pizza oder Pasta?  ", {"Pizza", "Pasta"}, true, "session-1",
                                    "csrf-1"}}));
    // Reopened: an empty form with the choice as it was.
    t.app.poll_window_open = true;
    view.frame();
    EXPECT_TRUE(t.app.poll_multi);
    EXPECT_EQ(t.app.poll_question, "");
    EXPECT_EQ(view.all("##poll_option").size(), 2u);
}

TEST_F(PollCreator, OptionsGrowToSixAndComeBackToTwoAfterPublishing) {
    // From two entries four clicks reach six, and the button is gone.
    for (int click = 0; click < 4; ++click) {
        ASSERT_TRUE(view.click("+ Option")) << click;
        view.frame();  // the button moves down below the new field
    }
    view.frame();
    EXPECT_EQ(t.app.poll_options.size(), 6u);
    EXPECT_EQ(view.all("##poll_option").size(), 6u);
    EXPECT_FALSE(view.ui().find("+ Option").has_value());

    // Closing keeps the form; publishing resets it and the button returns.
    t.app.poll_window_open = false;
    t.app.poll_window_open = true;
    t.app.poll_question = "Wer kommt?";
    // Entries 0 and 4 of six are filled; the blanks between them drop out, so the request holds
    // "Ich", "Du" in that order.
    t.app.poll_options[0] = "Ich";
    t.app.poll_options[4] = "Du";
    view.frame();
    EXPECT_FALSE(view.ui().find("+ Option").has_value());
    ASSERT_TRUE(view.click("Veröffentlichen"));
    EXPECT_EQ(t.jobs->of<JobRequest::CreatePoll>().at(0).options, (std::vector<std::string>{"Ich", "Du"}));
    view.frame();
    EXPECT_EQ(t.app.poll_options.size(), 2u);
    EXPECT_TRUE(view.ui().find("+ Option").has_value());
}

}  // namespace
}  // namespace halvic
