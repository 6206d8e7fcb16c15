// The right inspector headless: member counts and rows (presence, status note, the
// click that opens a conversation), pinned messages, and a search per change of the
// query scoped to the open server or conversation.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/ui_harness.h"
#include "ui/frame.h"
#include "ui/views/views.h"
#include "ui_test_support.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using testing::ViewHarness;

// Draws the inspector panel without a real window and checks what it shows and which jobs its
// clicks and edits start. A test writes the mode and the lists straight into t.app and calls
// frame(), then reads the drawn texts and items of that frame; new state shows up after the next
// frame. Clicks and keys go in through the harness, and the requests they start are compared in
// t.jobs->requests. The last test draws the whole window instead, since it asks whether the
// panel's window exists.
HalvicUser member(std::string id, std::string display_name, std::optional<std::string> custom_status = std::nullopt) {
    HalvicUser u;
    u.id = std::move(id);
    // The user name equals the id, so a row that falls back to it shows a text such as "u-c".
    u.username = u.id;
    u.display_name = std::move(display_name);
    u.custom_status = std::move(custom_status);
    return u;
}

HalvicMessage message(std::string id, std::string author, std::string content) {
    HalvicMessage m;
    m.id = std::move(id);
    // For author "Mara" the id and user name become "u-Mara" and the display name "Mara".
    m.author = member("u-" + author, author);
    m.content = std::move(content);
    return m;
}

// t must stay declared before view: members are built in that order, and view is handed t.app.
class Inspector : public ::testing::Test {
protected:
    void SetUp() override { t.sign_in(); }
    testing::TestClientApp t;
    ViewHarness view{t.app, draw_right_inspector};
};

TEST_F(Inspector, MembersHeadingCountsTheList) {
    t.app.inspector = InspectorMode::Members;
    struct Case {
        std::size_t members;
        const char* heading;
    };
    for (const Case& c : {Case{0, "Mitglieder (0)"}, Case{1, "Mitglieder (1)"}, Case{3, "Mitglieder (3)"}}) {
        SCOPED_TRACE(c.heading);
        // The copies share the id "u-x", so the heading and the rows must count entries, not
        // distinct ids.
        t.app.members.assign(c.members, member("u-x", "X"));
        view.frame();
        EXPECT_TRUE(view.log().shows(c.heading));
        EXPECT_EQ(view.all("##member_row").size(), c.members);
    }
}

TEST_F(Inspector, MemberRowsShowTheStatusNoteOnlyWhenItHasText) {
    t.app.inspector = InspectorMode::Members;
    // The third note would come out changed if it were used as a format or cut at "##" as a widget
    // label.
    t.app.members = {member("u-a", "Anna", "Im Urlaub"), member("u-b", "Ben", ""), member("u-c", "", "%d%s##x")};
    view.frame();
    EXPECT_TRUE(view.log().shows("Anna"));
    EXPECT_TRUE(view.log().shows("Im Urlaub"));
    EXPECT_TRUE(view.log().shows("Ben"));
    // A blank display name falls back to the user name; texts are drawn as data.
    EXPECT_TRUE(view.log().shows("u-c"));
    EXPECT_TRUE(view.log().shows("%d%s##x"));
    // Each row is its own item.
    const auto rows = view.all("##member_row");
    ASSERT_EQ(rows.size(), 3u);
    // The rows share one label, so their ids alone keep a click on one from reaching another.
    EXPECT_NE(rows[0].id, rows[1].id);
    EXPECT_LT(rows[0].max.y, rows[1].min.y);
}

TEST_F(Inspector, ClickingAMemberOpensAConversationButNotForTheOwnRow) {
    t.app.inspector = InspectorMode::Members;
    t.app.members = {member("u-me", "Ich"), member("u-mara", "Mara")};
    view.frame();
    const auto rows = view.all("##member_row");
    ASSERT_EQ(rows.size(), 2u);
    view.ui().click_at(rows[0].centre());
    EXPECT_TRUE(t.jobs->requests.empty());
    view.ui().click_at(rows[1].centre());
    view.ui().click_at(rows[1].centre());
    const JobRequest open = JobRequest::OpenDm{"u-mara", "session-1", "csrf-1"};
    // Two clicks give two equal requests: opening is not held back while an earlier request waits.
    // The own row added none.
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{open, open}));

    // Without a signed-in user every row opens one, the own id included.
    t.jobs->requests.clear();
    t.app.user.reset();
    view.frame();
    view.ui().click_at(view.all("##member_row")[0].centre());
    // Resetting the user leaves the session and csrf tokens in place, so the request still carries
    // them.
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::OpenDm{"u-me", "session-1", "csrf-1"}}));
}

// A long member list: "Mitglied 00000" with the id "u-00000" and so on, every third with
// a status note, so that rows with and without one alternate.
std::vector<HalvicUser> numbered_members(int count) {
    std::vector<HalvicUser> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%05d", i);
        out.push_back(member(std::string("u-") + number, std::string("Mitglied ") + number,
                             i % 3 == 0 ? std::optional<std::string>("unterwegs") : std::nullopt));
    }
    return out;
}

// The numbers of the members whose names the last frame drew, in drawing order.
std::vector<int> drawn_member_numbers(const testing::TextLog& log) {
    std::vector<int> out;
    const std::string& text = log.text();
    for (auto at = text.find("Mitglied "); at != std::string::npos; at = text.find("Mitglied ", at + 1)) {
        out.push_back(std::stoi(text.substr(at + 9, 5)));
    }
    return out;
}

ImGuiWindow* members_scroll_window() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->Active && std::string_view(window->Name).find("members_scroll") != std::string_view::npos) return window;
    }
    return nullptr;
}

TEST_F(Inspector, ALongMemberListDrawsTheRowsInViewAndAClickActsOnThatRowsMember) {
    t.app.inspector = InspectorMode::Members;
    t.app.members = numbered_members(100000);
    view.ui().frames(2);
    EXPECT_TRUE(view.log().shows("Mitglieder (100000)"));
    ImGuiWindow* list = members_scroll_window();
    ASSERT_NE(list, nullptr);
    const auto top_rows = view.all("##member_row");
    EXPECT_GT(top_rows.size(), 5u);
    EXPECT_LT(top_rows.size(), 40u);
    EXPECT_EQ(drawn_member_numbers(view.log()).front(), 0);

    // The wheel moves the list down by some rows.
    view.ui().move_mouse(ImVec2(list->Pos.x + 60, list->Pos.y + 60));
    for (int i = 0; i < 3; ++i) {
        ImGui::GetIO().MouseWheel = -5.0f;
        view.frame();
    }
    view.ui().frames(2);
    const auto rows = view.all("##member_row");
    const std::vector<int> drawn = drawn_member_numbers(view.log());
    ASSERT_EQ(drawn.size(), rows.size());
    ASSERT_GT(drawn.front(), 3) << "the list did not scroll";
    for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], drawn[i - 1] + 1);
    // The rows drawn cover the view, the first and the last perhaps in part.
    EXPECT_LE(rows.front().min.y, list->InnerRect.Min.y + 1);
    EXPECT_GE(rows.back().max.y, list->InnerRect.Max.y - (rows[1].min.y - rows[0].min.y));
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].max.y, rows[i].min.y);

    // A click on a row in the middle of the view opens that row's member.
    const std::size_t middle = rows.size() / 2;
    view.ui().click_at(rows[middle].centre());
    char expected[8];
    std::snprintf(expected, sizeof expected, "%05d", drawn[middle]);
    EXPECT_EQ(t.jobs->requests,
              (std::vector<JobRequest>{JobRequest::OpenDm{std::string("u-") + expected, "session-1", "csrf-1"}}));

    // At the end of the scroll range the last member is drawn whole inside the list.
    ImGui::SetScrollY(list, 1e9f);
    view.ui().frames(2);
    EXPECT_EQ(drawn_member_numbers(view.log()).back(), 99999);
    const auto last_rows = view.all("##member_row");
    EXPECT_LE(last_rows.back().max.y, list->InnerRect.Max.y + 1);
    EXPECT_LT(last_rows.size(), 40u);
}

TEST_F(Inspector, PinsListCardsOrSaysThereAreNone) {
    t.app.inspector = InspectorMode::Pins;
    view.frame();
    EXPECT_TRUE(view.log().shows("Angepinnt"));
    EXPECT_TRUE(view.log().shows("Keine angepinnten Nachrichten."));

    t.app.pins = {message("m-1", "Mara", "Treffen um acht"), message("m-2", "Jonas", "")};
    view.frame();
    EXPECT_FALSE(view.log().shows("Keine angepinnten Nachrichten."));
    EXPECT_TRUE(view.log().shows("Mara"));
    EXPECT_TRUE(view.log().shows("Treffen um acht"));
    // A message without content still shows its author.
    EXPECT_TRUE(view.log().shows("Jonas"));
}

TEST_F(Inspector, EveryChangeOfTheQueryStartsOneScopedSearch) {
    struct Case {
        const char* name;
        std::optional<std::string> server, channel;
    };
    const Case cases[] = {
        {"server channel", "s-werkstatt", "c-allgemein"},
        {"direct conversation", std::nullopt, "d-demo-mara"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one app; the sequence goes back to 0 so that each case can expect its
        // searches numbered from 1.
        t.jobs->requests.clear();
        t.app.search_query.clear();
        t.app.search_sequence = 0;
        t.app.inspector = InspectorMode::Search;
        t.app.selected_server_id = c.server;
        t.app.selected_channel_id = c.channel;
        view.frame();
        EXPECT_TRUE(view.log().shows("Suche"));
        ASSERT_TRUE(view.click("##search_query"));
        EXPECT_TRUE(t.jobs->requests.empty());
        // One key per frame makes each letter a change of its own; typed within one frame they
        // could merge into one search.
        for (const char* key : {"P", "l", "a"}) {
            view.ui().type(key);
            view.frame();
        }
        for (int i = 0; i < 3; ++i) {
            view.ui().press_key(ImGuiKey_Backspace);
            view.frame();
            view.frame();  // the key is seen up before the next press
        }
        view.frame();
        const std::vector<std::string> queries{"P", "Pl", "Pla", "Pl", "P", ""};
        const auto searches = t.jobs->of<JobRequest::Search>();
        ASSERT_EQ(searches.size(), queries.size());
        for (std::size_t i = 0; i < queries.size(); ++i) {
            // Numbers start at 1: the third search (i = 2) is "Pla" with sequence 3. Deleting the
            // last letter searches too, with an empty query and sequence 6.
            EXPECT_EQ(searches[i], (JobRequest::Search{i + 1, queries[i], c.server, c.channel, "session-1"}));
        }
        EXPECT_EQ(t.app.search_sequence, queries.size());
        // An active ImGui text field edits its own copy of the text, so editing must end before
        // the next case clears the query.
        view.ui().press_key(ImGuiKey_Escape);
        view.frame();
    }
}

TEST_F(Inspector, SearchResultsShowAsCardsAndAnEmptyListAsNothing) {
    t.app.inspector = InspectorMode::Search;
    view.frame();
    // The pins list says when it is empty; the search list must not.
    EXPECT_FALSE(view.log().shows("Keine"));
    t.app.search_results = {message("m-1", "Demo", "Der Plan steht")};
    view.frame();
    EXPECT_TRUE(view.log().shows("Der Plan steht"));
    // The query survives a change of mode.
    t.app.search_query = "Plan";
    t.app.inspector = InspectorMode::Pins;
    view.frame();
    t.app.inspector = InspectorMode::Search;
    view.frame();
    EXPECT_EQ(t.app.search_query, "Plan");
    // The query was set from code and the mode changed twice, yet nothing was requested: an edit
    // in the field starts a search, a redraw does not.
    EXPECT_TRUE(t.jobs->requests.empty());
}

TEST(InspectorPanel, ShowsOnlyWhileAModeIsSet) {
    testing::TestClientApp t;
    t.sign_in();
    testing::UiHarness ui([&] { draw_frame(t.app); });
    apply_theme(t.app);
    ui.frames(2);
    EXPECT_EQ(testing::shown_window("right_inspector"), nullptr);
    t.app.inspector = InspectorMode::Members;
    ui.frames(2);
    EXPECT_NE(testing::shown_window("right_inspector"), nullptr);
}

}  // namespace
}  // namespace halvic
