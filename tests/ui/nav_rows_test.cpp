// The rail's and the sidebar's decisions apart from drawing: grouping of channels under
// their categories, row texts, headings, unread sums and which entries show as selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/views/sidebar_rows.h"
#include "ui/kit/widgets.h"

namespace halvic {
namespace {

// The name is derived from the id, so the id "a" gives "kanal-a"; the label cases further down
// spell that name out and fail if the prefix changes.
HalvicChannel channel(std::string id, std::optional<std::string> category, std::string type = "text",
                      std::optional<std::int32_t> position = std::nullopt) {
    HalvicChannel c;
    // Copied, not moved, because the next line still reads id to build the name.
    c.id = id;
    c.name = "kanal-" + id;
    c.category_id = std::move(category);
    c.type = std::move(type);
    c.position = position;
    return c;
}

HalvicCategory category(std::string id, std::string name, std::int32_t position = 0) {
    HalvicCategory c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.position = position;
    return c;
}

// The rows as short texts: "[k1]" for a heading, the channel id for a channel.
std::vector<std::string> rows_of(const HalvicServer& server) {
    // The stale row has index 99, beyond the channels of the cases below. channel_list_rows must
    // empty the vector before filling it, or the loop would read past the end of server.channels.
    std::vector<ChannelListRow> rows{{ChannelListRow::Kind::Channel, 99}};  // cleared first
    channel_list_rows(server, rows);
    std::vector<std::string> out;
    for (const ChannelListRow& row : rows) {
        // row.index counts within the vector that its kind names: a Category row with index 0 is
        // server.categories[0], a Channel row with index 0 is server.channels[0].
        out.push_back(row.kind == ChannelListRow::Kind::Category ? "[" + server.categories[row.index].id + "]"
                                                                 : server.channels[row.index].id);
    }
    return out;
}

struct GroupingCase {
    const char* name;
    std::vector<HalvicCategory> categories;
    std::vector<HalvicChannel> channels;
    std::vector<std::string> rows;
};

// In the first case b has no category and c an empty one, so they lead in input order; a and d
// follow under [k1] and keep their order although b and c stood between them. In the last case the
// second "a" names an unknown category and would go to the end, but its id is already listed under
// k1, so it adds no row.
TEST(ChannelListRows, GroupsByCategoryInTheServersOwnOrder) {
    const GroupingCase cases[] = {
        {"uncategorised first, empty id counts as none",
         {category("k1", "Allgemein")},
         {channel("a", "k1"), channel("b", std::nullopt), channel("c", ""), channel("d", "k1")},
         {"b", "c", "[k1]", "a", "d"}},
        {"unknown category after the last category, without heading",
         {category("k1", "Eins"), category("k2", "Zwei")},
         {channel("x", "weg"), channel("a", "k2"), channel("b", "k1")},
         {"[k1]", "b", "[k2]", "a", "x"}},
        {"positions play no part",
         {category("k2", "Zwei", 1), category("k1", "Eins", 9)},
         {channel("b", "k1", "text", 0), channel("a", "k1", "text", 5), channel("c", "k2", "voice", -3)},
         {"[k2]", "c", "[k1]", "b", "a"}},
        {"a category without channels keeps its heading",
         {category("k1", "Leer")},
         {channel("a", std::nullopt)},
         {"a", "[k1]"}},
        {"nothing at all", {}, {}, {}},
        {"an unplaced channel whose id was already listed shows once",
         {category("k1", "Eins")},
         {channel("a", "k1"), channel("a", "weg")},
         {"[k1]", "a"}},
    };
    for (const GroupingCase& c : cases) {
        SCOPED_TRACE(c.name);
        HalvicServer server;
        server.categories = c.categories;
        server.channels = c.channels;
        EXPECT_EQ(rows_of(server), c.rows);
    }
}

// selected stands for the channel being the open one, which hides its unread count: 5 unread gives
// a count in the first case and the bare name in the second.
struct ChannelLabelCase {
    const char* name;
    HalvicChannel channel;
    std::uint64_t unread;
    bool selected;
    const char* label;
};

TEST(RowLabels, ChannelAndConversationTexts) {
    const ChannelLabelCase channels[] = {
        {"unread while another is open", channel("a", std::nullopt), 5, false, "# kanal-a  \xE2\x80\xA2 5"},
        {"unread of the open channel", channel("a", std::nullopt), 5, true, "# kanal-a"},
        {"nothing unread", channel("a", std::nullopt), 0, false, "# kanal-a"},
        {"voice room", channel("v", std::nullopt, "voice"), 0, false, "\xF0\x9F\x94\x8A kanal-v"},
        {"only exactly voice is a voice room", channel("v", std::nullopt, "Voice"), 12, false,
         "# kanal-v  \xE2\x80\xA2 12"},
    };
    // Starts filled and is shared by the cases, so a label function that appended to its output
    // instead of replacing it would fail at the first comparison.
    std::string out = "alt";
    for (const ChannelLabelCase& c : channels) {
        SCOPED_TRACE(c.name);
        channel_row_label(c.channel, c.unread, c.selected, out);
        EXPECT_EQ(out, c.label);
    }
    HalvicDm dm;
    dm.name = "Mara";
    dm.unread_count = 2;
    dm_row_label(dm, out);
    EXPECT_EQ(out, "Mara  (2)");
    // Zero drops the parentheses along with the number, so no "(0)" is shown.
    dm.unread_count = 0;
    dm_row_label(dm, out);
    EXPECT_EQ(out, "Mara");
}

// Upper-casing letter by letter is not enough: the single "ß" becomes the two letters "SS", and
// umlauts have to be mapped too, which an ASCII conversion would leave as they are.
TEST(RowLabels, CategoryHeadingsUseTheFullUpperCase) {
    EXPECT_EQ(category_heading("Sprachräume"), "SPRACHRÄUME");
    EXPECT_EQ(category_heading("Straße"), "STRASSE");
    EXPECT_EQ(category_heading("öde ünd ärger"), "ÖDE ÜND ÄRGER");
    EXPECT_EQ(category_heading(""), "");
}

// 3 + 9 gives 12, so the 40 mentions are not part of the sum, and 12 is shown as "9+". Entries
// that are present but zero sum to 0, whose text is empty.
TEST(RailBadge, SumsTheUnreadCountsAndShowsNinePlus) {
    HalvicServer server;
    server.unread_by_channel = {{"a", 3}, {"b", 9}};
    server.mentions_by_channel = {{"a", 40}};
    EXPECT_EQ(server_unread_sum(server), 12u);
    EXPECT_EQ(unread_badge_text(server_unread_sum(server)), "9+");
    server.unread_by_channel = {{"a", 0}, {"b", 0}};
    EXPECT_EQ(server_unread_sum(server), 0u);
    EXPECT_EQ(unread_badge_text(0), "");
}

struct SelectionCase {
    const char* name;
    std::optional<std::string> server;
    MainView view;
    bool home, discover, server_s1, friends;
};

// The home button needs both no selected server id and the Friends view. The "gone" case separates
// it from the friends entry: an id that no server holds still switches the home button off, while
// the friends entry stays selected.
TEST(RailSelection, Matrix) {
    const SelectionCase cases[] = {
        {"home", std::nullopt, MainView::Friends, true, false, false, true},
        {"discovery", std::nullopt, MainView::Discover, false, true, false, false},
        {"conversation open at home", std::nullopt, MainView::Chat, false, false, false, false},
        {"voice room of a call at home", std::nullopt, MainView::Voice, false, false, false, false},
        {"server selected", "s1", MainView::Chat, false, false, true, false},
        {"another server", "s2", MainView::Chat, false, false, false, false},
        {"a server id held by no server selects no rail button", "gone", MainView::Friends, false, false, false, true},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The app has no servers here, so server_button_selected can be asked about "s1" without
        // such a server being listed.
        ClientApp app;
        app.selected_server_id = c.server;
        app.view = c.view;
        EXPECT_EQ(home_button_selected(app), c.home);
        EXPECT_EQ(discover_button_selected(app), c.discover);
        EXPECT_EQ(server_button_selected(app, "s1"), c.server_s1);
        EXPECT_EQ(friends_entry_selected(app), c.friends);
    }
}

}  // namespace
}  // namespace halvic
