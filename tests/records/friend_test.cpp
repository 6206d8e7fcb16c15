// Friends and direct conversations: reading, presence, tabs and labels, and how the
// conversation and friends lists change.
#include <gtest/gtest.h>

#include "case_table.h"
#include "records/friend.h"

namespace halvic {
namespace {

using testing::expect_read_outcomes;
using testing::Input;
using testing::read_as;
using testing::read_everywhere;
using testing::ReadCase;

TEST(FriendReading, Cases) {
    using Friends = std::vector<HalvicFriend>;
    // The two booleans are verdicts for two ways of reading, and they part where a member is
    // repeated: one way fails with `duplicate field`, the other accepts the text. The array form
    // fills fields by position, so nine elements fit, a tenth is refused and a shorter array is
    // accepted. Null is fine for online but not for relationship.
    const ReadCase cases[] = {
        {"empty friend", "[{}]", true, true},
        {"three strings", R"([["u1","kai","Kai"]])", true, true},
        {"nine elements", R"([["u","n","d",null,null,null,null,null,"accepted"]])", true, true},
        {"ten elements", R"([["u","n","d",null,null,null,null,null,"accepted",null]])", false, false},
        {"online as string", R"([{"id":"a"},{"online":"yes"}])", false, false,
         "invalid type: string \"yes\", expected a boolean"},
        {"relationship null", R"([{"relationship":null}])", false, false, "invalid type: null, expected a string"},
        {"online null", R"([{"online":null,"status":"invisible"}])", true, true},
        {"online twice", R"([{"online":true,"online":false}])", false, true, "duplicate field `online`"},
        {"null friend", "[null]", false, false, "invalid type: null, expected struct HalvicFriend"},
        {"null list", "null", false, false, "invalid type: null, expected a sequence"},
    };
    expect_read_outcomes<Friends>(cases);
    EXPECT_EQ(read_everywhere<Friends>("[{}]").at(0), HalvicFriend{});
    const auto three = read_everywhere<Friends>(R"([["u1","kai","Kai"]])").at(0);
    EXPECT_EQ(three.id + "/" + three.username + "/" + three.display_name, "u1/kai/Kai");
    EXPECT_EQ(three.relationship, "");

    for (auto reader : {read_friend_list_from_stream, read_friend_list_from_bytes}) {
        json::MemorySource source(R"([{"id":"f","relationship":"accepted"}])");
        json::Tokenizer in(source);
        auto list = reader(in);
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list->at(0).relationship, "accepted");
    }
    // The number is the field's place in the array form, counted from zero: relationship is the
    // last of the nine elements above, so 8.
    EXPECT_EQ(match_friend_field("relationship"), 8u);
}

TEST(DmReading, Cases) {
    // unread_count takes whole numbers from zero up: 3 passes, while -1, 3.0 and the string "3"
    // fail, each with its own text. recipient may be null, but participants may not, and neither
    // may an entry inside it. The array form ends at seven elements.
    const ReadCase cases[] = {
        {"empty conversation", "{}", true, true},
        {"unread 3", R"({"unread_count":3})", true, true},
        {"unread -1", R"({"unread_count":-1})", false, false, "invalid value: integer `-1`, expected usize"},
        {"unread 3.0", R"({"unread_count":3.0})", false, false, "invalid type: floating point"},
        {"unread string", R"({"unread_count":"3"})", false, false, "invalid type: string \"3\", expected usize"},
        {"recipient null", R"({"recipient":null})", true, true},
        {"recipient bad", R"({"recipient":{"online":1}})", false, false, "invalid type: integer `1`, expected a boolean"},
        {"participants null", R"({"participants":null})", false, false, "invalid type: null, expected a sequence"},
        {"participant null", R"({"participants":[null]})", false, false, "invalid type: null, expected struct HalvicUser"},
        {"seven elements", R"(["d","dm","Name",null,[],2,"hi"])", true, true},
        {"eight elements", R"(["d","dm","Name",null,[],2,"hi",null])", false, false},
        {"unread twice", R"({"unread_count":1,"unread_count":4})", false, true, "duplicate field `unread_count`"},
        {"string conversation", R"("d1")", false, false, "invalid type: string \"d1\", expected struct HalvicDm"},
    };
    expect_read_outcomes<HalvicDm>(cases);
    EXPECT_EQ(read_everywhere<HalvicDm>("{}"), HalvicDm{});
    const auto one = read_everywhere<HalvicDm>(R"({"participants":[{}],"recipient":{"id":"r"}})");
    EXPECT_EQ(one.participants, std::vector<HalvicUser>{HalvicUser{}});
    EXPECT_EQ(one.recipient->id, "r");
    // Read as an event, a repeated member is no error and the last one counts: 1 is overwritten by
    // 4. The other way of reading refuses the same text.
    auto later = read_as<HalvicDm>(Input::Event, R"({"unread_count":1,"unread_count":4})");
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->unread_count, 4u);

    json::MemorySource source(R"({"id":"d"} )");
    json::Tokenizer in(source);
    auto dm = read_dm_from_stream(in);
    ASSERT_TRUE(dm.ok());
    EXPECT_EQ(dm->id, "d");
    for (auto reader : {read_dm_list_from_stream, read_dm_list_from_bytes}) {
        json::MemorySource list_source(R"([{"id":"a"},["b"]])");
        json::Tokenizer list_in(list_source);
        auto list = reader(list_in);
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list->at(1).id, "b");
    }
    EXPECT_EQ(match_dm_field("last_message_preview"), 6u);
}

// An absent online is std::nullopt and differs from false: absent lets status decide, false does
// not. Fields not passed in keep their defaults.
HalvicFriend friend_entry(std::string relationship, std::optional<bool> online, std::optional<std::string> status) {
    HalvicFriend f;
    f.relationship = std::move(relationship);
    f.online = online;
    f.status = std::move(status);
    return f;
}

TEST(FriendRules, PresenceAndTabs) {
    struct Case {
        HalvicFriend entry;
        bool online;
        bool all, online_tab, requests;
        FriendRowOffer offer;
    };
    // A set online flag beats status: false with "online" is offline, true with "offline" is
    // online. Without the flag, a missing status and "invisible" mean offline, yet "Offline" and
    // the empty string count as online, so the text is compared exactly as written. Relationship
    // is just as strict: "Accepted" and "pendin" land in no tab and get the pending label. Among
    // the pending kinds, "pending_incoming" alone can be answered.
    const Case cases[] = {
        {friend_entry("accepted", false, "online"), false, true, false, false, FriendRowOffer::Message},
        {friend_entry("accepted", std::nullopt, "idle"), true, true, true, false, FriendRowOffer::Message},
        {friend_entry("accepted", std::nullopt, "Offline"), true, true, true, false, FriendRowOffer::Message},
        {friend_entry("accepted", std::nullopt, "invisible"), false, true, false, false, FriendRowOffer::Message},
        {friend_entry("accepted", std::nullopt, std::nullopt), false, true, false, false, FriendRowOffer::Message},
        {friend_entry("accepted", true, "offline"), true, true, true, false, FriendRowOffer::Message},
        {friend_entry("accepted", std::nullopt, ""), true, true, true, false, FriendRowOffer::Message},
        {friend_entry("Accepted", true, std::nullopt), true, false, false, false, FriendRowOffer::PendingLabel},
        {friend_entry("pending_incoming", std::nullopt, std::nullopt), false, false, false, true, FriendRowOffer::Answer},
        {friend_entry("pending", std::nullopt, std::nullopt), false, false, false, true, FriendRowOffer::PendingLabel},
        {friend_entry("pending_outgoing", std::nullopt, std::nullopt), false, false, false, true,
         FriendRowOffer::PendingLabel},
        {friend_entry("pendin", std::nullopt, std::nullopt), false, false, false, false, FriendRowOffer::PendingLabel},
        {friend_entry("", std::nullopt, std::nullopt), false, false, false, false, FriendRowOffer::PendingLabel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.relationship + " / " + c.entry.status.value_or("(none)"));
        EXPECT_EQ(is_friend_online(c.entry), c.online);
        EXPECT_EQ(is_listed_in_tab(c.entry, FriendsTab::All), c.all);
        EXPECT_EQ(is_listed_in_tab(c.entry, FriendsTab::Online), c.online_tab);
        EXPECT_EQ(is_listed_in_tab(c.entry, FriendsTab::Requests), c.requests);
        EXPECT_FALSE(is_listed_in_tab(c.entry, FriendsTab::Add));
        EXPECT_EQ(friend_row_offer(c.entry), c.offer);
    }
}

TEST(FriendRules, NamesAndLabels) {
    HalvicFriend f;
    f.username = "kai";
    // display_name is still empty here, so the username stands in. A single blank is enough to
    // stop that, as the next check shows.
    EXPECT_EQ(friend_shown_name(f), "kai");
    f.display_name = " ";
    EXPECT_EQ(friend_shown_name(f), " ") << "a blank name is shown unchanged";

    HalvicDm dm;
    dm.name = "Ann";
    // With nothing unread the label is the bare name; otherwise the count follows after two
    // blanks. An empty name gets no substitute, so the last label is just that suffix.
    EXPECT_EQ(dm_row_label(dm), "Ann");
    dm.unread_count = 3;
    EXPECT_EQ(dm_row_label(dm), "Ann  (3)");
    dm.name.clear();
    EXPECT_EQ(dm_row_label(dm), "  (3)");
}

HalvicDm dm_with(std::string id, std::string name, std::uint64_t unread = 0) {
    HalvicDm dm;
    dm.id = std::move(id);
    dm.name = std::move(name);
    dm.unread_count = unread;
    return dm;
}

// Joins the list in order, for example `d1=A;d2=B;`, so a single comparison covers order, names,
// removed entries and repeated ids. Unread counts are not part of it and are checked separately.
std::string ids_and_names(const std::vector<HalvicDm>& dms) {
    std::string out;
    for (const HalvicDm& dm : dms) out += dm.id + "=" + dm.name + ";";
    return out;
}

TEST(ConversationList, NewMessageEvents) {
    struct Case {
        const char* name;
        const char* event;
        bool changed;
        const char* after;
    };
    // A readable dm goes to the front and each entry with its id is dropped: from d1=A, d2=B, d1=C
    // an event for d1 leaves d1=N, d2=B. If dm is absent, null, a string or fails to read, the
    // call returns false and the list must stay as it was.
    const Case cases[] = {
        {"no dm", R"({"message":{}})", false, "d1=A;d2=B;d1=C;"},
        {"dm null", R"({"dm":null})", false, "d1=A;d2=B;d1=C;"},
        {"dm string", R"({"dm":"d1"})", false, "d1=A;d2=B;d1=C;"},
        {"dm unreadable", R"({"dm":{"id":"d1","unread_count":-1}})", false, "d1=A;d2=B;d1=C;"},
        {"held twice", R"({"dm":{"id":"d1","name":"N","unread_count":2}})", true, "d1=N;d2=B;"},
        {"new id", R"({"dm":["d9","dm","New"]})", true, "d9=New;d1=A;d2=B;d1=C;"},
        {"later member wins", R"({"dm":{"id":"d2","name":"x","name":"y"}})", true, "d2=y;d1=A;d1=C;"},
    };
    for (const Case& c : cases) {
        std::vector<HalvicDm> dms{dm_with("d1", "A"), dm_with("d2", "B"), dm_with("d1", "C")};
        auto event = json::parse_value(c.event);
        ASSERT_TRUE(event.ok()) << c.name;
        EXPECT_EQ(apply_message_event_dm(dms, *event), c.changed) << c.name;
        EXPECT_EQ(ids_and_names(dms), c.after) << c.name;
    }
    std::vector<HalvicDm> dms{dm_with("d1", "A")};
    auto event = json::parse_value(R"({"dm":{"id":"d1","unread_count":5}})");
    ASSERT_TRUE(event.ok());
    apply_message_event_dm(dms, *event);
    EXPECT_EQ(dms.at(0).unread_count, 5u) << "taken as the service sent it";
}

TEST(ConversationList, OpeningAndPresence) {
    std::vector<HalvicDm> dms{dm_with("d1", "A", 2), dm_with("d2", "B", 1), dm_with("d1", "C", 4)};
    // Opening differs from a message: the first entry with the id is replaced in its place, and a
    // later copy such as d1=C stays. An id not yet in the list, d3 below, goes in at the front.
    apply_opened_dm(dms, dm_with("d1", "X", 7));
    EXPECT_EQ(ids_and_names(dms), "d1=X;d2=B;d1=C;") << "replaced where it stands";
    apply_opened_dm(dms, dm_with("d3", "Y"));
    EXPECT_EQ(ids_and_names(dms), "d3=Y;d1=X;d2=B;d1=C;");
    EXPECT_TRUE(mark_dm_read(dms, "d1"));
    // With d3 in front, index 1 is d1=X, which had 7 unread, and index 3 is d1=C with 4.
    EXPECT_EQ(dms[1].unread_count, 0u);
    EXPECT_EQ(dms[3].unread_count, 4u) << "only the first with the id";
    EXPECT_FALSE(mark_dm_read(dms, "zz"));

    std::vector<HalvicFriend> friends(3);
    friends[0].id = "u1";
    friends[0].online = true;
    friends[0].status = "online";
    friends[0].custom_status = "busy";
    friends[0].relationship = "accepted";
    // Two entries now share u1 and the third differs by id alone, so the returned count of 2 and
    // the untouched u2 show that both matches are updated, not just the first.
    friends[1] = friends[0];
    friends[2] = friends[0];
    friends[2].id = "u2";
    HalvicUser user;
    user.id = "u1";
    user.status = "idle";
    EXPECT_EQ(apply_presence(friends, user), 2u);
    for (int i : {0, 1}) {
        // user sets id and status and nothing else, so online and custom_status are overwritten
        // with nothing: presence replaces old values instead of merging. Clearing online matters,
        // since a leftover flag would outrank the new status. relationship is kept.
        EXPECT_EQ(friends[i].online, std::nullopt);
        EXPECT_EQ(friends[i].status, "idle");
        EXPECT_EQ(friends[i].custom_status, std::nullopt);
        EXPECT_EQ(friends[i].relationship, "accepted");
    }
    EXPECT_EQ(friends[2].custom_status, "busy");
}

}  // namespace
}  // namespace halvic
