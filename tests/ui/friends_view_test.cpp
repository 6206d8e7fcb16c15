// The friends view and the discover view headless: the tab filter (also for
// relationships the client does not know), the rows' actions, the add-friend form, and
// the discovery cards with their counts and buttons.
#include <gtest/gtest.h>

#include "app/actions.h"
#include "support/ui_harness.h"
#include "ui/views/friends_view.h"
#include "ui/views/views.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using testing::ViewHarness;

// Checks which friends a tab lists and what the friends and discover views draw and request,
// without a real window. The tests fill the app state by hand, draw a frame, and read the result
// back from the text log, from the items on screen and from the recorded job requests. Clicks act
// on the most recently drawn layout, so a test that changes the state draws again before it looks
// or clicks. Recorded requests pile up within a test until it clears them. Expected requests carry
// "session-1" and "csrf-1", which the sign-in at the start of a test supplies.
HalvicFriend friend_entry(std::string id, std::string relationship, std::optional<bool> online = std::nullopt,
                          std::optional<std::string> status = std::nullopt, std::string display_name = "") {
    HalvicFriend f;
    f.username = id;
    f.id = "u-" + id;
    f.display_name = std::move(display_name);
    f.relationship = std::move(relationship);
    f.online = online;
    f.status = std::move(status);
    return f;
}

// Keeps the list order, so comparing the result with an expected list checks the order as well as
// the membership.
std::vector<std::string> ids(const std::vector<HalvicFriend>& friends) {
    std::vector<std::string> out;
    for (const HalvicFriend& f : friends) out.push_back(f.id);
    return out;
}

TEST(FriendsInTab, EachTabAdmitsItsRelationshipsInListOrder) {
    // One entry per rule. "jo" is online because the flag is true, although the status says
    // "invisible"; "kai" has the same status without a flag and is offline. "gus" has an unknown
    // relationship that starts with "pending" and counts as a request. "fe" and "hans" appear in
    // no tab.
    const std::vector<HalvicFriend> friends = {
        friend_entry("anna", "accepted", std::nullopt, std::nullopt),  // no flag, no status: offline
        friend_entry("ben", "pending"),
        friend_entry("cem", "accepted", false, "online"),  // the flag wins
        friend_entry("dora", "pending_incoming"),
        friend_entry("emil", "accepted", std::nullopt, "idle"),
        friend_entry("fe", "blocked"),
        friend_entry("gus", "pending_review"),
        friend_entry("hans", "Accepted", true),  // not exactly "accepted"
        friend_entry("ida", "accepted", std::nullopt, "dnd"),
        friend_entry("jo", "accepted", true, "invisible"),
        friend_entry("kai", "accepted", std::nullopt, "invisible"),
    };
    struct Case {
        FriendsTab tab;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {FriendsTab::Online, {"u-emil", "u-ida", "u-jo"}},
        {FriendsTab::All, {"u-anna", "u-cem", "u-emil", "u-ida", "u-jo", "u-kai"}},
        {FriendsTab::Requests, {"u-ben", "u-dora", "u-gus"}},
        {FriendsTab::Add, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        EXPECT_EQ(ids(friends_in_tab(friends, c.tab)), c.listed);
    }
}

class FriendsView : public ::testing::Test {
protected:
    // Signs in before the first frame, so that frame already draws the signed-in state.
    void SetUp() override {
        t.sign_in();
        frames();
    }
    void frames() { body.frame(); }

    // Must stay declared above body: members are initialised in declaration order and body's
    // initialiser takes t.app. Destruction runs the other way round, so the harness goes first.
    testing::TestClientApp t;
    // The header and the body, one under the other, as the main area draws them.
    ViewHarness body{t.app, [](ClientApp& app, const ThemePalette& palette) {
                         draw_friends_header(app, palette);
                         ImGui::Separator();
                         draw_friends_body(app, palette);
                     }};
    // A second name for the same harness, so a click through either name acts on the same window
    // and the same log.
    ViewHarness& header = body;
};

TEST_F(FriendsView, TabLabelsSelectTheTabAndStartNothing) {
    struct Case {
        const char* label;
        FriendsTab tab;
    };
    // From the second case on, the tab before differs from the one clicked, so a click that did
    // nothing would fail the check.
    for (const Case& c : {Case{"Alle", FriendsTab::All}, Case{"Anfragen", FriendsTab::Requests},
                          Case{"Hinzufügen", FriendsTab::Add}, Case{"Online", FriendsTab::Online}}) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(header.click(c.label));
        EXPECT_EQ(t.app.friends_tab, c.tab);
    }
    EXPECT_TRUE(header.log().shows("Freunde"));
    // Switching tabs is purely local: no request may be recorded after four clicks.
    EXPECT_TRUE(t.jobs->requests.empty());
}

TEST_F(FriendsView, RowsOfEachRelationshipOfferTheirActions) {
    // "fe" carries a relationship the client does not know; it must be drawn like the outgoing
    // request, which gives the two "Ausstehend" below.
    t.app.friends = {friend_entry("lena", "pending"), friend_entry("jonas", "pending_incoming", std::nullopt, {}, "Jonas"),
                     friend_entry("fe", "pending_other")};
    t.app.friends_tab = FriendsTab::Requests;
    frames();
    // Outgoing and unknown requests wait; the incoming one can be answered.
    EXPECT_EQ(body.log().count("Ausstehend"), 2u);
    EXPECT_TRUE(body.log().shows("Jonas"));
    EXPECT_TRUE(body.log().shows("@jonas"));
    const auto accept = body.all("Annehmen");
    const auto decline = body.all("Ablehnen");
    ASSERT_EQ(accept.size(), 1u);
    ASSERT_EQ(decline.size(), 1u);
    // Both at the row's right end, "Ablehnen" outermost.
    EXPECT_LT(accept[0].max.x, decline[0].min.x);

    // The second click finds its button only because the first answer leaves the row in place.
    ASSERT_TRUE(body.click("Annehmen"));
    ASSERT_TRUE(body.click("Ablehnen"));
    EXPECT_EQ(t.jobs->requests,
              (std::vector<JobRequest>{JobRequest::RespondFriend{"u-jonas", "accept", "session-1", "csrf-1"},
                                       JobRequest::RespondFriend{"u-jonas", "decline", "session-1", "csrf-1"}}));
    // The answered request stays until the reloaded list arrives.
    frames();
    EXPECT_EQ(body.all("Annehmen").size(), 1u);

    // Without clearing, the two answers from above would still be in the list compared at the end.
    t.jobs->requests.clear();
    t.app.friends = {friend_entry("mara", "accepted", true)};
    t.app.friends_tab = FriendsTab::All;
    frames();
    // The button keeps the card's inner margin (14) inside the panel's (20).
    const auto message = body.all("Nachricht");
    ASSERT_EQ(message.size(), 1u);
    // Half a pixel of tolerance absorbs rounding. At a width of 1280, for example, the button must
    // end at or before 1246.5.
    EXPECT_LE(message[0].max.x, ImGui::GetIO().DisplaySize.x - 20 - 14 + 0.5f);
    ASSERT_TRUE(body.click("Nachricht"));
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::OpenDm{"u-mara", "session-1", "csrf-1"}}));
}

TEST_F(FriendsView, EmptyTabsSayShowNothingButTheAddTabNeverDoes) {
    t.app.friends = {friend_entry("anna", "accepted")};  // offline
    // All comes last on purpose: the count after the loop reads the log of that final frame, which
    // shows anna's row.
    for (FriendsTab tab : {FriendsTab::Online, FriendsTab::Requests, FriendsTab::Add, FriendsTab::All}) {
        SCOPED_TRACE(static_cast<int>(tab));
        t.app.friends_tab = tab;
        frames();
        const bool empty = tab == FriendsTab::Online || tab == FriendsTab::Requests;
        EXPECT_EQ(body.log().shows("Keine Einträge in dieser Ansicht."), empty);
    }
    // An empty display name shows the user name as the name and in the handle.
    EXPECT_EQ(body.log().count("anna"), 2u);
}

TEST_F(FriendsView, NamesAreDrawnAsData) {
    // The name holds printf conversions and both ImGui id markers. Used as a format string it
    // would read arguments that do not exist; used as a label, "##" would cut the visible text
    // short.
    t.app.friends = {friend_entry("x", "accepted", true, {}, "%s%n ##nicht ###id")};
    t.app.friends_tab = FriendsTab::All;
    frames();
    EXPECT_TRUE(body.log().shows("%s%n ##nicht ###id"));
    // The name must not become part of an item's label either, since the label also determines the
    // item's id.
    for (const auto& item : body.ui().items()) EXPECT_EQ(item.label.find("%s"), std::string::npos) << item.label;
}

TEST_F(FriendsView, AddFriendSendsTheFieldAsTypedAndEmptiesIt) {
    t.app.friends_tab = FriendsTab::Add;
    frames();
    EXPECT_TRUE(body.log().shows("Freund per Benutzername hinzufügen"));
    const auto field = body.ui().find("##friend_username");
    ASSERT_TRUE(field.has_value());
    EXPECT_FLOAT_EQ(field->max.x - field->min.x, 300.0f);
    EXPECT_FLOAT_EQ(field->max.y - field->min.y, 34.0f);

    // Enter in the field does not send.
    ASSERT_TRUE(body.click("##friend_username"));
    // The spaces around the name show that the view passes the text on untrimmed; both the state
    // and the request must still hold them.
    body.ui().type(" lena ");
    body.frame();
    body.ui().press_key(ImGuiKey_Enter);
    body.frame();
    EXPECT_TRUE(t.jobs->requests.empty());
    EXPECT_EQ(t.app.friend_username, " lena ");

    ASSERT_TRUE(body.click("Anfrage senden"));
    EXPECT_EQ(t.app.friend_username, "");
    // An empty field starts the job as well; the job sends nothing for it.
    ASSERT_TRUE(body.click("Anfrage senden"));
    // Two requests in click order: the typed text first, then the empty string left once the first
    // click had emptied the field.
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::AddFriend{" lena ", "session-1", "csrf-1"},
                                                         JobRequest::AddFriend{"", "session-1", "csrf-1"}}));
}

HalvicDiscoverServer discovered(std::string id, std::optional<std::uint64_t> members, std::optional<bool> is_member,
                                std::optional<std::string> description) {
    HalvicDiscoverServer s;
    s.id = id;
    s.name = "Server " + id;
    s.member_count = members;
    s.is_member = is_member;
    s.description = std::move(description);
    return s;
}

TEST(DiscoverView, CardsShowCountsDescriptionsAndTheirButton) {
    struct Case {
        const char* name;
        HalvicDiscoverServer server;
        const char* count_text;
        bool description_shown;
        bool join;
    };
    // An unknown membership is treated like "not a member", so the first two cases offer joining.
    // A missing count shows as 1, while an explicit 0 is kept, so the two must not be confused.
    const Case cases[] = {
        {"no count counts one", discovered("a", std::nullopt, std::nullopt, "Offen für alle"), "1 Mitglieder", true, true},
        {"zero stays zero", discovered("b", 0, false, ""), "0 Mitglieder", false, true},
        {"member opens", discovered("c", 12, true, std::nullopt), "12 Mitglieder", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh app for each case, so neither requests nor the selected server carry over from
        // the one before.
        testing::TestClientApp t;
        t.sign_in();
        t.app.discover_servers = {c.server};
        ViewHarness view(t.app, draw_discover_view);
        view.frame();
        EXPECT_TRUE(view.log().shows("Öffentliche Server"));
        EXPECT_TRUE(view.log().shows(c.server.name));
        EXPECT_TRUE(view.log().shows(c.count_text));
        EXPECT_EQ(view.log().shows("Offen für alle"), c.description_shown);
        EXPECT_EQ(view.ui().find("Beitreten##discover_join").has_value(), c.join);
        // The two buttons exclude each other: a card offers either joining or opening.
        EXPECT_EQ(view.ui().find("Öffnen##discover_open").has_value(), !c.join);
        if (c.join) {
            ASSERT_TRUE(view.click("Beitreten##discover_join"));
            EXPECT_EQ(t.jobs->requests,
                      (std::vector<JobRequest>{JobRequest::JoinPublic{c.server.id, "session-1", "csrf-1"}}));
            // The card keeps "Beitreten" until the list is loaded again.
            view.frame();
            EXPECT_TRUE(view.ui().find("Beitreten##discover_join").has_value());
        } else {
            ASSERT_TRUE(view.click("Öffnen##discover_open"));
            // Opening takes effect in the state at once, and the member list is requested exactly
            // once. Only requests of that type are counted, so others may accompany it.
            EXPECT_EQ(t.app.selected_server_id, c.server.id);
            EXPECT_EQ(t.app.inspector, InspectorMode::Members);
            EXPECT_EQ(t.jobs->of<JobRequest::Members>().size(), 1u);
        }
    }
}

TEST(DiscoverView, AnEmptyListShowsOnlyTheHeading) {
    testing::TestClientApp t;
    t.sign_in();
    ViewHarness view(t.app, draw_discover_view);
    view.frame();
    EXPECT_TRUE(view.log().shows("Öffentliche Server"));
    // The count line of a card contains this word, so its absence shows that no card was drawn.
    EXPECT_FALSE(view.log().shows("Mitglieder"));
}

TEST(DiscoverView, EveryCardHasItsOwnButton) {
    testing::TestClientApp t;
    t.sign_in();
    t.app.discover_servers = {discovered("a", 1, false, {}), discovered("b", 2, false, {})};
    ViewHarness view(t.app, draw_discover_view);
    view.frame();
    const auto buttons = view.all("Beitreten##discover_join");
    ASSERT_EQ(buttons.size(), 2u);
    // Both buttons share one label, so the ids must differ through something else per card; ImGui
    // would otherwise take them for the same widget.
    EXPECT_NE(buttons[0].id, buttons[1].id);
    // Each button keeps the card's inner margin (16) inside the panel's (20).
    for (const auto& button : buttons) EXPECT_LE(button.max.x, ImGui::GetIO().DisplaySize.x - 20 - 16 + 0.5f);
    // Clicks by position, because the label alone would match both cards. The request must then
    // name "b", the second server.
    view.ui().click_at(buttons[1].centre());
    EXPECT_EQ(t.jobs->requests, (std::vector<JobRequest>{JobRequest::JoinPublic{"b", "session-1", "csrf-1"}}));
}

}  // namespace
}  // namespace halvic
