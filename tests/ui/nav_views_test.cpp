// The rail, the sidebar, the voice room view and the call banner drawn headless: what a
// click on each of their buttons and rows starts or changes, the badge, the menu, the
// pods, the participant grid, and that long lists lay out only the rows in view; which
// row is drawn selected, the participants under a voice channel and the hover texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/actions.h"
#include "backend/thread_channel.h"
#include "imgui.h"
#include "support/ui_harness.h"
#include "ui/frame.h"
#include "ui/kit/theme.h"
#include "ui/views/views.h"
#include "ui/views/voice_view_rules.h"
#include "ui/kit/widgets.h"
#include "ui_test_support.h"
#include "view_test_support.h"

namespace halvic {
namespace {

using Item = testing::UiHarness::Item;

// Rows of one kind share a label, so tests tell them apart by their index in this result, which
// keeps the order of ui.items().
std::vector<Item> items_labelled(const testing::UiHarness& ui, std::string_view label) {
    std::vector<Item> out;
    for (const Item& item : ui.items())
        if (item.label == label) out.push_back(item);
    return out;
}

// Whether anything of the last frame was painted in that colour.
bool painted_in(Rgba colour) {
    // The draw data belongs to the last rendered frame, so a changed state shows up here once
    // another frame has been drawn. The packed colours must match exactly, alpha included; a faded
    // variant of the colour does not count.
    const ImDrawData* data = ImGui::GetDrawData();
    const ImU32 wanted = to_imu32(colour);
    for (int list = 0; list < data->CmdListsCount; ++list)
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer)
            if (vertex.col == wanted) return true;
    return false;
}

HalvicChannel channel_of(std::string id, std::string name, std::string type = "text",
                         std::optional<std::string> category = std::nullopt) {
    // server_id is left at its default; callers that need a channel tied to its server set it
    // afterwards, as seed() does for the first server.
    HalvicChannel channel;
    channel.id = std::move(id);
    channel.name = std::move(name);
    channel.type = std::move(type);
    channel.category_id = std::move(category);
    return channel;
}

HalvicVoiceParticipant participant(std::string name, bool speaking = false, bool muted = false, bool deafened = false) {
    HalvicVoiceParticipant p;
    // Must come before the next line, which moves name away.
    p.user_id = "u-" + name;
    p.display_name = std::move(name);
    p.speaking = speaking;
    p.muted = muted;
    p.deafened = deafened;
    return p;
}

// A signed-in workspace: two servers (the first with a category, a voice room and unread
// counts) and two conversations.
void seed(ClientApp& app) {
    // Tests address this data by position: servers[0] is "s1" with the channels c1, c2 and v1,
    // servers[1] is "s2", and dms[0] is Mara. Reordering or adding entries shifts the indices that
    // the click helpers are given.
    HalvicServer one;
    one.id = "s1";
    one.name = "Werkstatt";
    one.banner_color = "#3366aa";
    HalvicCategory category;
    category.id = "k1";
    category.name = "Räume";
    one.categories = {category};
    one.channels = {channel_of("c1", "allgemein"), channel_of("c2", "bauplan", "text", "k1"),
                    channel_of("v1", "treff", "voice", "k1")};
    for (HalvicChannel& channel : one.channels) channel.server_id = "s1";
    // Sums to 12 for "s1", enough for a badge on its rail button. "s2" gets no counts, so a badge
    // colour found in a frame comes from "s1".
    one.unread_by_channel = {{"c1", 3}, {"c2", 9}};
    HalvicServer two;
    two.id = "s2";
    two.name = "Chor";
    two.channels = {channel_of("c9", "noten")};
    app.servers = {one, two};
    HalvicDm mara;
    mara.id = "d1";
    mara.name = "Mara";
    mara.unread_count = 2;
    HalvicDm olaf;
    olaf.id = "d2";
    olaf.name = "Olaf";
    app.dms = {mara, olaf};
}

// Draws the complete frame from t.app. Tests change the app directly or click a widget, then draw
// a frame before they look at the result, because the items and the draw data describe the frame
// drawn last.
class NavViews : public ::testing::Test {
protected:
    void SetUp() override {
        t.sign_in();
        seed(t.app);
        apply_theme(t.app);
        // Draws before the test body runs, so that rail_buttons() and the click helpers already
        // find items.
        ui.frames(2);
    }
    // Several tests join a voice room. googletest runs this even after a fatal assertion in the
    // test body, so a test that stops halfway still leaves its room.
    void TearDown() override { leave_voice(t.app); }

    // Rail buttons top to bottom: home, discovery, the servers, "+".
    std::vector<Item> rail_buttons() const { return items_labelled(ui, "##rail_button"); }
    // The position is that of the last drawn frame. After a change that moves the buttons, a frame
    // has to be drawn first, or the click lands on the old place. A failed assertion here ends
    // this helper, not the calling test.
    void click_rail(std::size_t index) {
        const auto buttons = rail_buttons();
        ASSERT_LT(index, buttons.size());
        ui.click_at(buttons[index].centre());
    }
    // index counts the rows with that label from the top, headings left out: with "s1" selected,
    // "##channel_row" 1 is c2, although the heading stands between it and c1.
    void click_row(std::string_view label, std::size_t index) {
        const auto rows = items_labelled(ui, label);
        ASSERT_LT(index, rows.size()) << label;
        ui.click_at(rows[index].centre());
    }
    void click(std::string_view label) { ASSERT_TRUE(ui.click(label)) << label; }

    // Declared before ui, whose drawing callback reads t.app: members are destroyed in reverse
    // order, so the app outlives the harness that draws it.
    testing::TestClientApp t;
    testing::UiHarness ui{[this] { draw_frame(t.app); }};
};

TEST_F(NavViews, RailButtonsGoHomeDiscoverSelectAndOpenTheServerWindow) {
    // Pins the indices used below: 0 home, 1 discovery, 2 and 3 the servers, 4 the "+".
    ASSERT_EQ(rail_buttons().size(), 5u);  // home, discovery, two servers, "+"

    // Selecting a server also opens a channel of it, here c1, shows the member list and asks for
    // the members once.
    click_rail(2);
    EXPECT_EQ(t.app.selected_server_id, "s1");
    EXPECT_EQ(t.app.selected_channel_id, "c1");
    EXPECT_EQ(t.app.inspector, InspectorMode::Members);
    EXPECT_EQ(t.jobs->of<JobRequest::Members>().size(), 1u);

    // Drops the requests of the server click, so that what is read below stems from the two
    // discovery clicks.
    t.jobs->requests.clear();
    click_rail(1);
    click_rail(1);
    EXPECT_FALSE(t.app.selected_server_id);
    EXPECT_FALSE(t.app.selected_channel_id);
    EXPECT_EQ(t.app.view, MainView::Discover);
    EXPECT_EQ(t.app.inspector, InspectorMode::None);
    // Every click asks again.
    const auto discover = t.jobs->of<JobRequest::Discover>();
    ASSERT_EQ(discover.size(), 2u);
    EXPECT_EQ(discover[0].session_token, "session-1");

    // Puts the app back on a server without a click, so that the home button has a selection and
    // an open inspector to clear. No frame is needed before the click, since the rail buttons are
    // found at their places of the last frame.
    t.app.selected_server_id = "s2";
    t.app.inspector = InspectorMode::Members;
    click_rail(0);
    EXPECT_FALSE(t.app.selected_server_id);
    EXPECT_EQ(t.app.view, MainView::Friends);
    EXPECT_EQ(t.app.inspector, InspectorMode::None);

    click_rail(4);
    EXPECT_TRUE(t.app.server_window_open);
}

// At home the badge comes from the 12 unread messages of "s1". Mara's two unread messages are
// still there in the last step, which expects no badge colour, so conversation counts are not
// painted in it.
TEST_F(NavViews, UnreadBadgeShowsUntilTheServerIsSelected) {
    EXPECT_TRUE(painted_in(kUnreadBadge));
    t.app.selected_server_id = "s1";
    ui.frame();
    EXPECT_FALSE(painted_in(kUnreadBadge));
    // The selection is taken back first; otherwise the missing badge could be due to the selected
    // server instead of the zero count. The entry for c1 stays in the map, so an entry alone must
    // not bring up a badge.
    t.app.selected_server_id.reset();
    t.app.servers[0].unread_by_channel = {{"c1", 0}};
    ui.frame();
    EXPECT_FALSE(painted_in(kUnreadBadge));
}

// Dear ImGui treats "##" in a label as the start of an id suffix, and its text functions read "%"
// as a format. A name passed as a label could therefore lose its end or change the widget's id;
// the rows use fixed labels and draw the name separately.
TEST_F(NavViews, ServerNamesAreNotPartOfAnyWidgetLabel) {
    t.app.servers[0].name = "%s%n ##evil";
    t.app.servers[0].channels[0].name = "%d##x";
    t.app.selected_server_id = "s1";
    ui.frames(2);
    for (const Item& item : ui.items()) {
        EXPECT_EQ(item.label.find("evil"), std::string::npos) << item.label;
        EXPECT_EQ(item.label.find("%d"), std::string::npos) << item.label;
    }
}

TEST_F(NavViews, ChannelRowsOpenTextChannelsAndJoinVoiceRooms) {
    t.app.selected_server_id = "s1";
    // Two participants put extra lines under the room's row. The count of three below shows that
    // those lines are not channel rows and do not shift the indices.
    t.app.voice_rooms["v1"] = {participant("Ada", true), participant("Bo")};
    ui.frames(2);
    // Rows in list order: allgemein, then under the heading bauplan and treff.
    ASSERT_EQ(items_labelled(ui, "##channel_row").size(), 3u);

    // Index 1 is c2, which had 9 unread messages. Opening it shows the chat, asks for its messages
    // and sets the count to zero.
    click_row("##channel_row", 1);
    EXPECT_EQ(t.app.selected_channel_id, "c2");
    EXPECT_EQ(t.app.view, MainView::Chat);
    const auto pages = t.jobs->of<JobRequest::Messages>();
    ASSERT_FALSE(pages.empty());
    // The newest request is compared, because earlier ones may have been queued for other
    // channels.
    EXPECT_EQ(pages.back().channel_id, "c2");
    // operator[] creates a zero entry when the key is missing, so this holds whether the count was
    // set to zero or its entry was removed.
    EXPECT_EQ(t.app.servers[0].unread_by_channel["c2"], 0u);

    ui.frame();
    // The same kind of row behaves differently for a voice channel: besides being selected, the
    // room is joined, which voice_channel_id records.
    click_row("##channel_row", 2);
    EXPECT_EQ(t.app.view, MainView::Voice);
    EXPECT_EQ(t.app.selected_channel_id, "v1");
    EXPECT_EQ(t.app.voice_channel_id, "v1");

    // The voice pod: "Bühne" shows the joined room again, "Trennen" leaves it.
    ui.frame();
    // The joined room and the shown channel are separate states. Here the chat of c1 is shown
    // while voice_channel_id still names v1, so the stage button has something to bring back.
    t.app.view = MainView::Chat;
    t.app.selected_channel_id = "c1";
    click("B\xC3\xBChne##voice_pod_stage");
    EXPECT_EQ(t.app.view, MainView::Voice);
    EXPECT_EQ(t.app.selected_channel_id, "v1");
    EXPECT_EQ(t.app.selected_server_id, "s1");
    ui.frame();
    click("Trennen##voice_pod_leave");
    EXPECT_FALSE(t.app.voice_channel_id);
    // The pod is drawn from voice_channel_id, so its button disappears with the next frame, not at
    // the click itself.
    ui.frame();
    EXPECT_FALSE(ui.find("Trennen##voice_pod_leave"));
}

// The horizontal span of the vertices of that colour (or white: colour emoji) inside the
// item's rectangle.
std::optional<std::pair<float, float>> span_of_colour_in(const Item& item, ImU32 colour) {
    // Gives the leftmost and rightmost matching x, or nothing if no vertex matches. The commands'
    // indices are followed instead of the whole vertex buffer being read, so the vertices looked
    // at are those that the drawn triangles use.
    const ImDrawData* data = ImGui::GetDrawData();
    std::optional<std::pair<float, float>> span;
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const ImDrawList* draw = data->CmdLists[list];
        for (const ImDrawCmd& cmd : draw->CmdBuffer)
            for (unsigned int at = 0; at < cmd.ElemCount; ++at) {
                // An index is relative to its command's VtxOffset. Without that offset, a draw
                // list with several vertex ranges would give vertices of other shapes.
                const ImDrawVert& vertex = draw->VtxBuffer[cmd.VtxOffset + draw->IdxBuffer[cmd.IdxOffset + at]];
                // White is let through because colour emoji are drawn with it, as in the voice
                // room's label; leaving it out would start that row's span after its symbol and
                // make the centring look off.
                if ((vertex.col != colour && vertex.col != IM_COL32_WHITE) || vertex.pos.x < item.min.x || vertex.pos.x > item.max.x ||
                    vertex.pos.y < item.min.y || vertex.pos.y > item.max.y) {
                    continue;
                }
                // The first match sets both ends. Starting from 0 instead would pull the left end
                // to the window's edge.
                if (!span) span = std::pair(vertex.pos.x, vertex.pos.x);
                span->first = std::min(span->first, vertex.pos.x);
                span->second = std::max(span->second, vertex.pos.x);
            }
    }
    return span;
}

// Channel names sit in the middle of their rows; conversation names start at the left.
TEST_F(NavViews, ChannelNamesAreCentredInTheirRowsConversationsStartLeft) {
    // Read from the theme in use, because the glyphs are found by their exact colour.
    const ImU32 text = to_imu32(theme_palette(t.app.prefs.theme).text);
    t.app.selected_server_id = "s1";
    ui.frames(2);
    const auto channels = items_labelled(ui, "##channel_row");
    ASSERT_EQ(channels.size(), 3u);
    for (const Item& row : channels) {
        const auto span = span_of_colour_in(row, text);
        ASSERT_TRUE(span) << row.label;
        // Centred means equal gaps on both sides: in a row from 0 to 200, text from 60 to 140
        // leaves 60 left and 60 right. The tolerance takes up rounding and the empty margins of
        // glyphs.
        EXPECT_NEAR(span->first - row.min.x, row.max.x - span->second, 2.0f);
        // A text as wide as its row would also have equal gaps; a gap of more than 40 rules that
        // out.
        EXPECT_GT(span->first - row.min.x, 40.0f);
    }
    t.app.selected_server_id.reset();
    ui.frames(2);
    const auto dms = items_labelled(ui, "##dm_row");
    ASSERT_FALSE(dms.empty());
    const auto span = span_of_colour_in(dms[0], text);
    ASSERT_TRUE(span);
    // A conversation's text starts one frame padding from the row's left edge, where a
    // left-aligned item has its label.
    EXPECT_NEAR(span->first - dms[0].min.x, ImGui::GetStyle().FramePadding.x, 2.0f);
}

TEST_F(NavViews, VoicePodTextStopsShortOfItsButtons) {
    t.app.selected_server_id = "s1";
    ui.frame();
    click_row("##channel_row", 2);
    // Without the joined room there is no pod to measure, so the test stops here if the click did
    // not join.
    ASSERT_EQ(t.app.voice_channel_id, "v1");
    ui.frames(2);
    const auto stage = ui.find("B\xC3\xBChne##voice_pod_stage");
    const auto leave = ui.find("Trennen##voice_pod_leave");
    ASSERT_TRUE(stage && leave);
    EXPECT_LE(stage->max.x, leave->min.x);
    // Every glyph of "● Sprachraum verbunden" in the pod's band, cut with an ellipsis where it does
    // not fit, lies left of "Bühne".
    const ImU32 success = to_imu32(theme_palette(t.app.prefs.theme).success);
    const ImDrawData* data = ImGui::GetDrawData();
    // Counts the vertices that were compared. If none matched the colour and the band, the loop
    // would check nothing and the test would pass for the wrong reason.
    int glyph_vertices = 0;
    for (int list = 0; list < data->CmdListsCount; ++list) {
        const ImDrawList* draw = data->CmdLists[list];
        for (const ImDrawCmd& cmd : draw->CmdBuffer)
            for (unsigned int at = 0; at < cmd.ElemCount; ++at) {
                const ImDrawVert& vertex = draw->VtxBuffer[cmd.VtxOffset + draw->IdxBuffer[cmd.IdxOffset + at]];
                // The band is the height of the stage button, which stands on the same line as the
                // text; the success colour used elsewhere in the frame is left out by it.
                if (vertex.col != success || vertex.pos.y < stage->min.y || vertex.pos.y > stage->max.y) continue;
                ++glyph_vertices;
                // A glyph may reach past its clip rectangle, but what lies beyond is not visible.
                // With a vertex at x 180 and a clip edge at 150, 150 is compared with the button's
                // left edge.
                EXPECT_LE(std::min(vertex.pos.x, cmd.ClipRect.z), stage->min.x);
            }
    }
    EXPECT_GT(glyph_vertices, 0);
}

TEST_F(NavViews, ServerMenuItemsStartTheirJobsAndCloseTheMenu) {
    t.app.selected_server_id = "s1";
    ui.frames(2);
    // invites and leaves are the numbers of requests the item must queue, so a zero also checks
    // that an item does not start the other's job.
    struct MenuCase {
        const char* item;
        std::size_t invites, leaves;
        bool channel_window;
    };
    const MenuCase cases[] = {
        {"Einladungslink kopieren", 1, 0, false},
        {"Kanal erstellen", 0, 0, true},
        {"Server verlassen", 0, 1, false},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.item);
        // Done per case, since the counts compared below must not include requests of the case
        // before.
        t.jobs->requests.clear();
        t.app.channel_window_open = false;
        click("\xE2\x8B\xAF##server_menu");
        // The menu's items are found once a frame with the open menu has been drawn.
        ui.frame();
        click(c.item);  // the first click acts
        ui.frame();
        // The next case opens the menu anew with its own click, so it relies on this one being
        // closed.
        EXPECT_FALSE(ui.find(c.item)) << "menu still open";
        const auto invites = t.jobs->of<JobRequest::CreateInvite>();
        const auto leaves = t.jobs->of<JobRequest::LeaveServer>();
        EXPECT_EQ(invites.size(), c.invites);
        EXPECT_EQ(leaves.size(), c.leaves);
        if (!invites.empty()) {
            // The whole request is compared: the server's id, the session token and the CSRF
            // token.
            EXPECT_EQ(invites[0], (JobRequest::CreateInvite{"s1", "session-1", "csrf-1"}));
        }
        if (!leaves.empty()) {
            EXPECT_EQ(leaves[0], (JobRequest::LeaveServer{"s1", "session-1", "csrf-1"}));
        }
        EXPECT_EQ(t.app.channel_window_open, c.channel_window);
        t.app.channel_window_open = false;
    }
    // At home there is no menu.
    t.app.selected_server_id.reset();
    // A frame without a selected server has to be drawn before the button can be missing from the
    // items.
    ui.frames(2);
    EXPECT_FALSE(ui.find("\xE2\x8B\xAF##server_menu"));
}

TEST_F(NavViews, HomeListsFriendsAndConversations) {
    // Starts away from the friends, so that the later click on the friends entry has a view to
    // change.
    t.app.view = MainView::Chat;
    ui.frame();
    ASSERT_EQ(items_labelled(ui, "##dm_row").size(), 2u);
    // Row 0 is Mara's conversation with two unread messages. Opening it follows the same path as a
    // text channel: it is selected, shown in the chat, its count set to zero and its messages
    // requested.
    click_row("##dm_row", 0);
    EXPECT_EQ(t.app.selected_channel_id, "d1");
    EXPECT_EQ(t.app.view, MainView::Chat);
    EXPECT_EQ(t.app.dms[0].unread_count, 0u);
    EXPECT_EQ(t.jobs->of<JobRequest::Messages>().back().channel_id, "d1");

    ui.frame();
    // The two leading spaces are part of the label and have to be given too, because items are
    // looked up by their whole label.
    click("  Freunde##friends_entry");
    EXPECT_EQ(t.app.view, MainView::Friends);
    EXPECT_FALSE(t.app.selected_channel_id);
    EXPECT_EQ(t.app.inspector, InspectorMode::None);

    // A server id held by no server gives home's list.
    t.app.selected_server_id = "gone";
    ui.frame();
    EXPECT_EQ(items_labelled(ui, "##dm_row").size(), 2u);
}

// Muting and deafening are flags of the app, not of a room, so they change without a joined room.
// They are linked one way: deafening also mutes, but ending it leaves the microphone muted, as the
// last checks show.
TEST_F(NavViews, UserPodButtonsWorkOutsideAVoiceRoom) {
    // The glyph is part of the label that is looked up, so the click also checks which glyph is
    // drawn in the current state.
    click("\xF0\x9F\x8E\x99##user_pod_mute");
    EXPECT_TRUE(t.app.muted);
    ui.frame();
    click("\xF0\x9F\x9A\xAB##user_pod_mute");  // the glyph follows the flag
    EXPECT_FALSE(t.app.muted);
    ui.frame();
    click("\xF0\x9F\x8E\xA7##user_pod_deafen");
    EXPECT_TRUE(t.app.deafened);
    EXPECT_TRUE(t.app.muted);
    ui.frame();
    click("\xF0\x9F\x94\x87##user_pod_deafen");
    EXPECT_FALSE(t.app.deafened);
    EXPECT_TRUE(t.app.muted);
    ui.frame();
    click("\xE2\x9A\x99##user_pod_settings");
    EXPECT_TRUE(t.app.settings_open);
}

// The status colour follows realtime_connected alone here: the user stays missing in both halves,
// and the colour still changes from offline to online.
TEST_F(NavViews, UserPodWithoutAUserShowsTheAccountInAccent) {
    t.app.user.reset();
    t.app.realtime_connected = false;
    ui.frame();
    EXPECT_TRUE(painted_in(theme_palette(t.app.prefs.theme).accent));
    EXPECT_TRUE(painted_in(kPresenceOffline));
    EXPECT_FALSE(painted_in(kPresenceOnline));
    t.app.realtime_connected = true;
    ui.frame();
    EXPECT_TRUE(painted_in(kPresenceOnline));
}

// The selected server has 50 channels and the rail would hold 203 buttons, 200 of them for
// servers. Fewer than 40 of either shows that rows outside the view are not laid out; the lower
// limit of 5 catches a list that lays out nothing.
TEST_F(NavViews, LongListsLayOutOnlyTheRowsInView) {
    t.app.servers.clear();
    for (int s = 0; s < 200; ++s) {
        HalvicServer server;
        server.id = "s" + std::to_string(s);
        server.name = "Server " + std::to_string(s);
        for (int c = 0; c < 50; ++c) {
            server.channels.push_back(channel_of(server.id + "-" + std::to_string(c), "kanal"));
        }
        t.app.servers.push_back(server);
    }
    t.app.selected_server_id = "s0";
    ui.frames(3);
    const std::size_t rows = items_labelled(ui, "##channel_row").size();
    const std::size_t buttons = rail_buttons().size();
    EXPECT_GT(rows, 5u);
    EXPECT_LT(rows, 40u);
    EXPECT_GT(buttons, 5u);
    EXPECT_LT(buttons, 40u);
}

TEST_F(NavViews, ScrolledChannelListClicksTheRowUnderTheMouse) {
    // Refers into t.app.servers, so that vector must not grow or shrink while the reference is in
    // use; changing the server's channels is fine.
    HalvicServer& server = t.app.servers[1];
    server.channels.clear();
    for (int c = 0; c < 120; ++c) {
        server.channels.push_back(channel_of("n" + std::to_string(c), "kanal", "text"));
        // Set by hand, because channel_of leaves server_id at its default.
        server.channels.back().server_id = server.id;
    }
    t.app.selected_server_id = server.id;
    // The topmost channel is the open one, so the number read after the click tells whether
    // another row was hit.
    t.app.selected_channel_id = "n0";
    ui.frames(2);
    const auto first_rows = items_labelled(ui, "##channel_row");
    ASSERT_FALSE(first_rows.empty());
    // The wheel over the list moves it down by many rows.
    ui.move_mouse(first_rows[0].centre());
    // A wheel value counts for one frame, so it is set again before each of the six. Negative
    // values scroll down.
    for (int i = 0; i < 6; ++i) {
        ImGui::GetIO().MouseWheel = -10.0f;
        ui.frame();
    }
    // Lets the last scroll step take effect, so that the row positions read next are those the
    // click meets.
    ui.frame();
    const auto rows = items_labelled(ui, "##channel_row");
    ASSERT_GE(rows.size(), 2u);
    ui.click_at(rows[0].centre());
    ASSERT_TRUE(t.app.selected_channel_id);
    // Drops the "n" of the id: "n37" gives 37, the channel's index in the list.
    const int first = std::stoi(t.app.selected_channel_id->substr(1));
    EXPECT_GT(first, 10) << "the list did not scroll";
    ui.frame();
    // Read again after the click, since opening a channel may change the layout.
    const auto after = items_labelled(ui, "##channel_row");
    ASSERT_GE(after.size(), 2u);
    ui.click_at(after[1].centre());
    // If the first row was "n37", the one below it must be "n38". This fails if a skipped row
    // shifts the indices or if the click made the list jump.
    EXPECT_EQ(t.app.selected_channel_id, "n" + std::to_string(first + 1));
}

// ---- Drawn selection, participant lines and hover texts -----------------------------------

// Exactly the open channel's or conversation's row is drawn selected (the selection fill
// and the accent outline), and "  Freunde" only while the friends are shown.
TEST_F(NavViews, OnlyTheOpenChannelsOrConversationsRowIsDrawnSelected) {
    // The state is given as the app's three fields, not as clicks, so combinations that clicking
    // would hardly reach, such as a channel of another server, can be drawn too.
    struct Case {
        const char* name;
        std::optional<std::string> server;
        std::optional<std::string> channel;
        MainView view;
        std::vector<std::string> rows;  // the rows' ids top to bottom
        std::string selected;           // "" for none, "friends" for the friends entry
    };
    // The expected order on screen, with c2 and v1 below their heading; the ids are matched with
    // the drawn rows by position.
    const std::vector<std::string> channels{"c1", "c2", "v1"};
    const std::vector<std::string> home{"friends", "d1", "d2"};
    const Case cases[] = {
        {"a text channel under its category", "s1", "c2", MainView::Chat, channels, "c2"},
        {"an uncategorised channel with unread messages", "s1", "c1", MainView::Chat, channels, "c1"},
        {"the voice room shown", "s1", "v1", MainView::Voice, channels, "v1"},
        {"a channel of another server is open", "s1", "c9", MainView::Chat, channels, ""},
        {"nothing open", "s1", std::nullopt, MainView::Chat, channels, ""},
        {"a conversation", std::nullopt, "d2", MainView::Chat, home, "d2"},
        {"the friends", std::nullopt, std::nullopt, MainView::Friends, home, "friends"},
        {"the discovery", std::nullopt, std::nullopt, MainView::Discover, home, ""},
        {"the chat view with nothing open at home", std::nullopt, std::nullopt, MainView::Chat, home, ""},
        {"a channel id at home", std::nullopt, "c1", MainView::Chat, home, ""},
        {"a selected server that is gone", "gone", "d1", MainView::Chat, home, "d1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.app.selected_server_id = c.server;
        t.app.selected_channel_id = c.channel;
        t.app.view = c.view;
        ui.frames(2);
        std::vector<Item> rows;
        // Compares the contents, so the case of the vanished server takes this branch as well: it
        // expects home's rows although a server id is set.
        if (c.rows == home) {
            const auto friends = ui.find("  Freunde##friends_entry");
            ASSERT_TRUE(friends);
            // The friends entry stands above the conversations but has a label of its own, so it
            // is put in front by hand to line up with "friends" in home.
            rows.push_back(*friends);
            for (const Item& row : items_labelled(ui, "##dm_row")) rows.push_back(row);
        } else {
            rows = items_labelled(ui, "##channel_row");
        }
        // Stops on a mismatch, because the loop below uses the same index for both vectors.
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const testing::SelectionLook look = testing::selection_look(rows[i].min, rows[i].max);
            const bool selected = c.rows[i] == c.selected;
            // Fill and outline are checked on the unselected rows too, so a second row drawn as
            // selected fails just as a missing selection does.
            EXPECT_EQ(look.fill, selected) << c.rows[i];
            EXPECT_EQ(look.outline, selected) << c.rows[i];
        }
    }
}

// A voice channel lists who is in its room right under its row, in the room's order, each
// as "• name", the speaking ones in the success colour and the others muted; a room
// without anyone, a channel the rooms do not know and one that is not exactly "voice"
// list nobody.
TEST_F(NavViews, VoiceChannelsListTheirParticipantsUnderTheirRow) {
    HalvicServer& server = t.app.servers[0];
    // Its row marks the lower end of the area in which the participants' lines are looked for; v1
    // would otherwise be the last row.
    server.channels.push_back(channel_of("c3", "werkbank", "text", "k1"));  // the row after the room
    t.app.selected_server_id = "s1";
    // Keeps the selection away from the voice room's row, next to which colours are searched for.
    t.app.selected_channel_id = "c1";
    const ThemePalette palette = theme_palette(t.app.prefs.theme);
    struct Case {
        const char* name;
        // Tells a room without an entry apart from one whose entry is an empty list; both must
        // draw no lines.
        std::optional<std::vector<HalvicVoiceParticipant>> room;  // none: no entry for v1
        const char* type;
        std::vector<std::string> lines;
        std::vector<bool> speaking;
    };
    const Case cases[] = {
        {"the first speaking", std::vector{participant("Ada", true), participant("Bo")}, "voice", {"• Ada", "• Bo"},
         {true, false}},
        {"the second speaking", std::vector{participant("Ada"), participant("Bo", true)}, "voice", {"• Ada", "• Bo"},
         {false, true}},
        {"muted and deafened show as the others do", std::vector{participant("Cem", false, true, true)}, "voice",
         {"• Cem"}, {false}},
        {"an empty room", std::vector<HalvicVoiceParticipant>{}, "voice", {}, {}},
        {"no entry for the room", std::nullopt, "voice", {}, {}},
        {"not exactly voice", std::vector{participant("Ada", true)}, "Voice", {}, {}},
    };
    // Draws the sidebar alone and logs its text, so that no other view adds lines or colours to
    // what is compared.
    testing::ViewHarness view(t.app, draw_secondary_sidebar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // channels[2] is v1. The push_back above left the indices of the earlier channels as they
        // were.
        server.channels[2].type = c.type;
        // Removes the entry of the case before; otherwise the case without an entry would still
        // find the old participants.
        t.app.voice_rooms.clear();
        if (c.room) t.app.voice_rooms["v1"] = *c.room;
        view.frame();
        view.frame();
        std::vector<std::string> lines;
        // An unread count also puts a bullet into a row's text, but after the channel's name.
        // Asking for it at the start leaves such rows out.
        for (const std::string& line : view.log().lines())
            if (line.starts_with("•")) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);

        // Where the lines' glyphs are painted: between the room's row and the next one,
        // one line below the other in the room's order, each in its colour.
        const auto rows = view.all("##channel_row");
        ASSERT_EQ(rows.size(), 4u);
        // Rows 2 and 3 are v1 and c3, so the span between them is the space that the participants'
        // lines take up.
        const float top = rows[2].max.y, bottom = rows[3].min.y;
        // Gives the top and bottom of what is painted in a colour between the two rows, or nothing
        // if that colour does not occur there. One point of tolerance allows for glyph edges that
        // touch a row.
        const auto band_of = [&](Rgba colour) {
            std::optional<std::pair<float, float>> band;
            const ImDrawData* data = ImGui::GetDrawData();
            for (int list = 0; list < data->CmdListsCount; ++list)
                for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
                    if (vertex.col != to_imu32(colour) || vertex.pos.y < top - 1.0f || vertex.pos.y > bottom + 1.0f) continue;
                    if (!band) band = std::pair(vertex.pos.y, vertex.pos.y);
                    band->first = std::min(band->first, vertex.pos.y);
                    band->second = std::max(band->second, vertex.pos.y);
                }
            return band;
        };
        const auto speaking = band_of(palette.success);
        const auto quiet = band_of(palette.text_muted);
        // A colour must be present exactly when someone is in that state. Cem, who is muted and
        // deafened, counts as quiet, so the muted text colour is expected and the success colour
        // is not.
        const bool any_speaking = std::count(c.speaking.begin(), c.speaking.end(), true) > 0;
        const bool any_quiet = std::count(c.speaking.begin(), c.speaking.end(), false) > 0;
        EXPECT_EQ(speaking.has_value(), any_speaking);
        EXPECT_EQ(quiet.has_value(), any_quiet);
        if (c.lines.empty()) {
            EXPECT_LT(bottom - top, 3.0f);  // the next row follows at once
        }
        if (speaking && quiet) {
            // Puts the two bands in the room's order: if c.speaking[0] is true, the speaking line
            // has to be the upper one. The comparison then asks that the bottom of the upper band
            // is not below the top of the lower band.
            const auto& first = c.speaking[0] ? speaking : quiet;
            const auto& second = c.speaking[0] ? quiet : speaking;
            EXPECT_LE(first->second, second->first);
        }
    }
}

// Each rail button names what it does while the pointer rests on it; a server's button
// shows the server's name as it is.
TEST_F(NavViews, RailButtonsShowTheirHoverTexts) {
    // Holds both a format and an id separator, so a tooltip that passed the name on as a format or
    // a label would show something else.
    t.app.servers[1].name = "Chor %s##x";
    testing::ViewHarness view(t.app, draw_server_rail);
    view.frame();
    // The pointer rests on no button yet, so the tooltips found later are caused by hovering.
    EXPECT_FALSE(testing::shown_window("##Tooltip_00"));
    // In the order of the buttons, which are paired with these texts by index.
    const char* texts[] = {"Direktnachrichten & Freunde", "Server entdecken", "Werkstatt", "Chor %s##x",
                           "Server erstellen oder beitreten"};
    const auto buttons = view.all("##rail_button");
    ASSERT_EQ(buttons.size(), std::size(texts));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        ASSERT_TRUE(view.hover(buttons[i].centre()));
        // The tooltip is drawn after the rail, so its text ends the log. The count of one shows
        // that the rail itself does not write the text a second time.
        EXPECT_TRUE(view.log().ends_with(texts[i])) << view.log().text();
        EXPECT_EQ(view.log().count(texts[i]), 1u);
    }
    // Far outside the window, so that no button is hovered and the tooltip has to go.
    view.ui().move_mouse(ImVec2(-1000, -1000));
    view.frame();
    EXPECT_FALSE(testing::shown_window("##Tooltip_00"));
}

// The user pod's buttons name what they do, whichever glyph the mute and deafen flags give
// them.
TEST_F(NavViews, UserPodButtonsShowTheirHoverTexts) {
    testing::ViewHarness view(t.app, draw_secondary_sidebar);
    // button contains the glyph expected for the two flags. The text is the same for both states
    // of a button, so it names the control and not its current state.
    struct Case {
        const char* button;
        const char* text;
        bool muted, deafened;
    };
    const Case cases[] = {
        {"\xE2\x9A\x99##user_pod_settings", "Einstellungen", false, false},
        {"\xF0\x9F\x8E\xA7##user_pod_deafen", "Audio stummschalten", false, false},
        {"\xF0\x9F\x94\x87##user_pod_deafen", "Audio stummschalten", true, true},
        {"\xF0\x9F\x8E\x99##user_pod_mute", "Mikrofon stummschalten", false, false},
        {"\xF0\x9F\x9A\xAB##user_pod_mute", "Mikrofon stummschalten", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        t.app.muted = c.muted;
        t.app.deafened = c.deafened;
        // Moves the pointer away before drawing: two neighbouring cases share a text, and a
        // tooltip left from the first would let the second pass without its button being hovered.
        view.ui().move_mouse(ImVec2(-1000, -1000));
        view.frame();
        EXPECT_FALSE(view.log().shows(c.text));
        // Looked up after the frame with the new flags, since the glyph in the label depends on
        // them.
        const auto button = view.ui().find(c.button);
        ASSERT_TRUE(button);
        ASSERT_TRUE(view.hover(button->centre()));
        EXPECT_TRUE(view.log().ends_with(c.text)) << view.log().text();
    }
}

// ---- Voice room view and call banner ------------------------------------------------------

class VoiceViews : public ::testing::Test {
protected:
    void SetUp() override {
        t.sign_in();
        seed(t.app);
        apply_theme(t.app);
        auto [sender, receiver] = make_channel<std::string>();
        // From here on, messages for the service end up in outbox, where sent() reads them. This
        // has to be in place before a test clicks something that sends.
        t.app.jobs.realtime_outbox->sender = std::move(sender);
        outbox = std::move(receiver);
        // v1 is shown but not joined: voice_channel_id stays unset until a test sets it or clicks
        // the join button.
        t.app.selected_server_id = "s1";
        t.app.selected_channel_id = "v1";
        t.app.view = MainView::Voice;
    }
    void TearDown() override { leave_voice(t.app); }

    void draw() {
        const ThemePalette palette = theme_palette(t.app.prefs.theme);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 760));
        // The window is given a fixed place and size, so positions measured in different frames
        // can be compared.
        ImGui::Begin("voice_test", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_call_banner_frame(t.app, palette);
        draw_voice_room_view(t.app, palette);
        ImGui::End();
    }
    void click(std::string_view label) { ASSERT_TRUE(ui.click(label)) << label; }
    // What the views queued for the service, without the audio threads' frames and
    // speaking notices (which depend on the machine's audio device).
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        // drain() takes the messages out, so a call returns those queued since the call before. A
        // test can therefore call sent() and drop the result to start from an empty queue.
        for (std::string& text : outbox.drain()) {
            if (text.find("\"voice_audio\"") != std::string::npos) continue;
            if (text.find("\"speaking\"") != std::string::npos) continue;
            out.push_back(std::move(text));
        }
        return out;
    }

    testing::TestClientApp t;
    ChannelReceiver<std::string> outbox;
    testing::UiHarness ui{[this] { draw(); }};
};

// The text takes the first state that applies, in the order deafened, muted, speaking, connected.
// The outline looks at speaking alone: a deafened participant who speaks reads "Audio aus" but
// still gets the width 2 and the success colour.
TEST(VoiceRules, ParticipantStateAndOutline) {
    struct Case {
        const char* name;
        HalvicVoiceParticipant who;
        const char* state;
        float outline;
        bool success;
    };
    const Case cases[] = {
        {"deafened and muted", participant("a", false, true, true), "Audio aus", 1, false},
        {"muted and speaking", participant("a", true, true, false), "Stumm", 2, true},
        {"speaking", participant("a", true), "Spricht", 2, true},
        {"deafened while speaking", participant("a", true, true, true), "Audio aus", 2, true},
        {"connected", participant("a"), "Verbunden", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(participant_state_text(c.who), c.state);
        EXPECT_EQ(participant_cell_outline(c.who).width, c.outline);
        EXPECT_EQ(participant_cell_outline(c.who).success, c.success);
    }
}

// Looks among the selected server's channels first, then among the conversations, and otherwise
// falls back to "Sprachraum". A channel of a server that is not selected is not found: c9 exists
// in "s2", yet with "s1" selected it gives the fallback.
TEST(VoiceRules, RoomTitleFromTheSelectedServerElseTheConversation) {
    testing::TestClientApp t;
    seed(t.app);
    struct Case {
        const char* name;
        std::optional<std::string> server;
        std::string room;
        const char* title;
    };
    const Case cases[] = {
        {"a channel of the selected server", "s1", "v1", "treff"},
        {"a conversation while a server is selected", "s1", "d1", "Mara"},
        {"a conversation without a server", std::nullopt, "d2", "Olaf"},
        {"a channel of another server", "s1", "c9", "Sprachraum"},
        {"a server channel without a server selected", std::nullopt, "v1", "Sprachraum"},
        {"a selected server that is gone", "s-gone", "v1", "Sprachraum"},
        {"an unknown room", "s2", "v-unknown", "Sprachraum"},
        {"no room", "s1", "", "Sprachraum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.app.selected_server_id = c.server;
        EXPECT_EQ(voice_room_title(t.app, c.room), c.title);
    }
}

TEST_F(VoiceViews, JoinButtonFollowsTheRoomAndJoinsTheShownRoom) {
    ui.frames(2);
    EXPECT_TRUE(ui.find("Sprachraum betreten##voice_room_join"));
    // In another room: the shown one is joined without leaving first.
    t.app.voice_channel_id = "elsewhere";
    ui.frame();
    click("Sprachraum betreten##voice_room_join");
    EXPECT_EQ(t.app.voice_channel_id, "v1");
    const auto messages = sent();
    // One message means that the join was sent without a voice_leave for the other room before it.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"type\":\"voice_join\""), std::string::npos);
    EXPECT_NE(messages[0].find("\"channel_id\":\"v1\""), std::string::npos);
    ui.frame();
    // The same button now carries the other text, because the shown room is the joined one. Its
    // message can be compared exactly, since the join was already drained above.
    click("Verbindung trennen##voice_room_join");
    EXPECT_FALSE(t.app.voice_channel_id);
    EXPECT_EQ(sent(), std::vector<std::string>{R"({"type":"voice_leave"})"});
}

// The view is still drawn without a selected channel, and its button can be clicked; there is no
// room to join then, so neither the state nor the queue changes.
TEST_F(VoiceViews, WithoutARoomTheJoinButtonDoesNothing) {
    t.app.selected_channel_id.reset();
    ui.frames(2);
    click("Sprachraum betreten##voice_room_join");
    EXPECT_FALSE(t.app.voice_channel_id);
    EXPECT_TRUE(sent().empty());
}

TEST_F(VoiceViews, GridPutsThreeCellsToARow) {
    // Where the controls start tells how many rows of cells stand above them.
    const auto controls_top = [this](int participants) {
        std::vector<HalvicVoiceParticipant> room;
        // From two participants on, the second one speaks and has the thicker outline. As one and
        // three participants must give the same height, the outline must not make the cell taller.
        for (int i = 0; i < participants; ++i) room.push_back(participant("P" + std::to_string(i), i == 1));
        t.app.voice_rooms["v1"] = room;
        ui.frames(2);
        const auto signal = ui.find("Signalton senden");
        // Not a fatal assertion, because those return without a value and this lambda returns a
        // number; hence the fallback of 0 below.
        EXPECT_TRUE(signal);
        return signal ? signal->min.y : 0.0f;
    };
    t.app.voice_rooms.clear();
    ui.frames(2);
    const float no_entry = ui.find("Signalton senden")->min.y;  // no entry: header, empty grid, controls
    // An empty list of participants must take no more room than a missing entry.
    EXPECT_EQ(controls_top(0), no_entry);
    // Three participants fill one row, so the difference is one cell plus the item spacing between
    // the grid and the controls.
    const float one_row = controls_top(3) - no_entry;
    EXPECT_GE(one_row, 110.0f + 36.0f);  // a cell at least 110 high inside its margins
    // One to three participants share a row, and four to six take two: the controls move at the
    // fourth and the seventh participant.
    EXPECT_EQ(controls_top(1), controls_top(3));
    EXPECT_EQ(controls_top(6), controls_top(4));
    // A further row: one cell's height and the grid's spacing of 14.
    const float cell = one_row - ImGui::GetStyle().ItemSpacing.y;
    // With a cell 146 high, for example, the step from three to four participants moves the
    // controls down by 146 + 14 = 160.
    EXPECT_FLOAT_EQ(controls_top(4) - controls_top(3), cell + 14.0f);
    EXPECT_FLOAT_EQ(controls_top(7) - controls_top(6), cell + 14.0f);
}

TEST_F(VoiceViews, ControlsWorkOutsideTheRoomAndTheSignalIsQueued) {
    ui.frames(2);
    // Dear ImGui builds the id from "###" onwards, so the button stays the same widget while its
    // text changes with the flag.
    click("Stummschalten###voice_mute");
    EXPECT_TRUE(t.app.muted);
    ui.frame();
    EXPECT_TRUE(ui.find("Mikrofon aktivieren###voice_mute"));
    click("Audio aus###voice_deafen");
    EXPECT_TRUE(t.app.deafened);
    ui.frame();
    EXPECT_TRUE(ui.find("Audio aktivieren###voice_deafen"));
    // Empties the queue, so that messages of the two clicks above do not mix with the signal's.
    sent();
    click("Signalton senden");
    // The signal is queued although no room has been joined in this test.
    EXPECT_EQ(sent(), std::vector<std::string>{R"({"cue":"Ping","type":"voice_cue"})"});
}

TEST_F(VoiceViews, CallBannerAcceptsAndDeclines) {
    ui.frames(2);
    EXPECT_FALSE(ui.find("Annehmen##call_accept"));
    t.app.incoming_call_id = "d1";
    t.app.call_text = "Mara ruft an";
    ui.frame();
    click("Ablehnen##call_decline");
    EXPECT_FALSE(t.app.incoming_call_id);
    // Declining clears the id but keeps the text. The banner therefore has to go by
    // incoming_call_id; with the text as its condition it would stay open.
    EXPECT_EQ(t.app.call_text, "Mara ruft an");
    ui.frame();
    EXPECT_FALSE(ui.find("Annehmen##call_accept"));

    t.app.incoming_call_id = "d1";
    ui.frame();
    // Accepting opens the conversation in the voice view, joins its room and ends the ringing in
    // one step.
    click("Annehmen##call_accept");
    EXPECT_EQ(t.app.selected_channel_id, "d1");
    EXPECT_EQ(t.app.view, MainView::Voice);
    EXPECT_EQ(t.app.voice_channel_id, "d1");
    EXPECT_FALSE(t.app.incoming_call_id);
    EXPECT_EQ(t.app.selected_server_id, "s1");  // unchanged
}

// Every component of the accent scaled by 0.22 in linear light, then laid over the area
// below: over black the faded colour itself, over grey that plus 78 % of the grey.
TEST(CallBanner, FillIsTheAccentFadedInLinearLight) {
    // Red traced: 200 / 255 is about 0.578 in linear light, times 0.22 about 0.127, which is 100
    // when turned back. Scaling the stored value directly would give 44.
    EXPECT_EQ(call_banner_fill(Rgba{200, 100, 50, 255}, Rgba{0, 0, 0, 255}), (Rgba{100, 47, 20, 255}));
    // The faded colour is added in full and the area below with 78 %: red 100 + 78 = 178, green 47
    // + 78 = 125, blue 20 + 78 = 98.
    EXPECT_EQ(call_banner_fill(Rgba{200, 100, 50, 255}, Rgba{100, 100, 100, 255}), (Rgba{178, 125, 98, 255}));
    // White has a linear value of 1, so 0.22 itself is turned back, which gives 129; equal
    // components stay equal.
    EXPECT_EQ(call_banner_fill(Rgba{255, 255, 255, 255}, Rgba{0, 0, 0, 255}), (Rgba{129, 129, 129, 255}));
}

}  // namespace
}  // namespace halvic
