// Servers and their counters: reading from replies and the cache, the count maps, and
// the rules that raise, reset and show the unread counts.
#include <limits>

#include <gtest/gtest.h>

#include "case_table.h"
#include "records/server.h"

namespace halvic {
namespace {

using testing::expect_read_outcomes;
using testing::Input;
using testing::read_as;
using testing::read_everywhere;
using testing::ReadCase;


TEST(ServerReading, Cases) {
    // The two flags differ only where a record member is repeated, as with id or owner_id; a
    // repeated key inside a count map passes in both. Twelve elements are the most an array may
    // have, one for each field, and a thirteenth fails even though shorter arrays are accepted. A
    // new server field therefore changes these two cases and the index 11 expected further down.
    const ReadCase cases[] = {
        {"empty object", "{}", true, true},
        {"empty array", "[]", true, true},
        {"two strings", R"(["s1","Eins"])", true, true},
        {"twelve elements", R"(["s","n",null,null,null,null,null,null,[],[],{},{}])", true, true},
        {"thirteen elements", R"(["s","n",null,null,null,null,null,null,[],[],{},{},1])", false, false},
        {"id twice", R"({"id":"a","id":"b"})", false, true, "duplicate field `id`"},
        {"owner_id null then string", R"({"owner_id":null,"owner_id":"u"})", false, true, "duplicate field `owner_id`"},
        {"unknown key", R"({"roles":[{"id":1,"perms":[[]]}],"id":"s"})", true, true},
        {"nullable optionals", R"({"is_public":null,"member_count":null})", true, true},
        {"member_count -1", R"({"member_count":-1})", false, false, "invalid value: integer `-1`, expected usize"},
        {"member_count 12.0", R"({"member_count":12.0})", false, false, "invalid type: floating point"},
        {"member_count 1e3", R"({"member_count":1e3})", false, false, "invalid type: floating point"},
        {"categories null", R"({"categories":null})", false, false, "invalid type: null, expected a sequence"},
        {"channels null", R"({"channels":null})", false, false, "invalid type: null, expected a sequence"},
        {"bad channel inside", R"({"channels":[{"position":1.0}]})", false, false, "invalid type: floating point"},
        {"unread null", R"({"unread_by_channel":null})", false, false, "invalid type: null, expected a map"},
        {"mentions as list", R"({"mentions_by_channel":[]})", false, false, "invalid type: sequence, expected a map"},
        {"count null", R"({"unread_by_channel":{"c1":null}})", false, false, "invalid type: null, expected usize"},
        {"count negative", R"({"unread_by_channel":{"c1":-2}})", false, false, "invalid value"},
        {"repeated map key", R"({"unread_by_channel":{"c1":2,"c1":5}})", true, true},
        {"null server", "null", false, false, "invalid type: null, expected struct HalvicServer"},
    };
    expect_read_outcomes<HalvicServer>(cases);

    // No server field is required, so an empty object and an empty array both give the default
    // server.
    EXPECT_EQ(read_everywhere<HalvicServer>("{}"), HalvicServer{});
    EXPECT_EQ(read_everywhere<HalvicServer>("[]"), HalvicServer{});
    const auto pair = read_everywhere<HalvicServer>(R"(["s1","Eins"])");
    EXPECT_EQ(pair.id, "s1");
    EXPECT_EQ(pair.name, "Eins");
    // The later 5 wins over 2. The empty key and "gone" are kept although the text lists no
    // channels, so reading does not check counts against the channel list.
    const auto counted = read_everywhere<HalvicServer>(R"({"unread_by_channel":{"c1":2,"c1":5,"":1,"gone":3}})");
    EXPECT_EQ(counted.unread_by_channel, (CountMap{{"c1", 5}, {"", 1}, {"gone", 3}}));
}

TEST(ServerReading, ListsAndEntryPoints) {
    using Servers = std::vector<HalvicServer>;
    // A null is neither a server nor an empty list, and one bad element fails the whole list even
    // after a good one.
    const ReadCase cases[] = {
        {"null element", R"([{"id":"a"},null])", false, false, "invalid type: null, expected struct HalvicServer"},
        {"null list", "null", false, false, "invalid type: null, expected a sequence"},
    };
    expect_read_outcomes<Servers>(cases);
    const auto servers = read_everywhere<Servers>(R"([{"id":"b"},{"id":"a"},{"id":"c"}])");
    ASSERT_EQ(servers.size(), 3u);
    // Joining the ids checks the order in one step: servers stay in the order of the text and are
    // not sorted by id.
    EXPECT_EQ(servers[0].id + servers[1].id + servers[2].id, "bac");

    // Both entry points must have the same signature to share this list, and both must give the
    // same result. Source and tokenizer are built anew in each pass because reading moves through
    // the text.
    for (auto reader : {read_server_list_from_stream, read_server_list_from_bytes}) {
        json::MemorySource source(R"([{"id":"s","channels":[{"id":"c"}]}])");
        json::Tokenizer in(source);
        auto list = reader(in);
        ASSERT_TRUE(list.ok()) << list.error().text;
        EXPECT_EQ(list->at(0).channels.at(0).id, "c");
    }
    for (auto reader : {read_count_map_from_stream, read_count_map_from_bytes}) {
        json::MemorySource source(R"({"c1":1,"c1":4})");
        json::Tokenizer in(source);
        auto map = reader(in);
        ASSERT_TRUE(map.ok());
        EXPECT_EQ(*map, (CountMap{{"c1", 4}}));
        // A null is an error and not an empty map, so a caller can tell a missing map from one
        // without counts.
        json::MemorySource bad_source("null");
        json::Tokenizer bad_in(bad_source);
        auto bad = reader(bad_in);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().text.rfind("invalid type: null, expected a map", 0), 0u);
    }
    // The array form works at this entry point too: the single element is the id, and the other
    // fields keep their defaults.
    json::MemorySource one_source(R"(["s"])");
    json::Tokenizer one_in(one_source);
    auto one = read_server_from_stream(one_in);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->id, "s");

    // The index counts from 0, so 11 is the last of the twelve fields. "unread" is merely the
    // beginning of unread_by_channel, and a partial name must not match.
    EXPECT_EQ(match_server_field("mentions_by_channel"), 11u);
    EXPECT_EQ(match_server_field("unread"), std::nullopt);
}

// Leaves the mention counts empty, which the check that new messages do not raise mentions depends
// on.
HalvicServer server(std::string id, CountMap unread = {}) {
    HalvicServer s;
    s.id = std::move(id);
    s.unread_by_channel = std::move(unread);
    return s;
}

HalvicMessage message_in(std::string channel_id, std::string author_id) {
    HalvicMessage m;
    m.channel_id = std::move(channel_id);
    m.author.id = std::move(author_id);
    return m;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A text that does
// not parse marks the test as failed, and the caller goes on with a default value.
json::Value event_text(const char* text) {
    auto value = json::parse_value(text);
    EXPECT_TRUE(value.ok());
    return value.ok() ? *value : json::Value();
}

TEST(ServerCounters, NewMessages) {
    struct Case {
        const char* name;
        HalvicMessage message;
        const char* event;
        NewMessageEffect effect;
    };
    // Each case has one reason not to raise a count: the channel is open, the author is the user
    // "me", or the event does not name a held server. The server_id has to be a string and match
    // exactly, so 5 and "S1" both miss "s1".
    const Case cases[] = {
        {"open channel", message_in("c-open", "other"), R"({"server_id":"s1"})", NewMessageEffect::ShowInOpenView},
        {"own message", message_in("c9", "me"), R"({"server_id":"s1"})", NewMessageEffect::NotCounted},
        {"no server_id", message_in("c9", "other"), R"({})", NewMessageEffect::NotCounted},
        {"server_id null", message_in("c9", "other"), R"({"server_id":null})", NewMessageEffect::NotCounted},
        {"server_id number", message_in("c9", "other"), R"({"server_id":5})", NewMessageEffect::NotCounted},
        {"server not held", message_in("c9", "other"), R"({"server_id":"s7"})", NewMessageEffect::NotCounted},
        {"Server id case", message_in("c9", "other"), R"({"server_id":"S1"})", NewMessageEffect::NotCounted},
    };
    for (const Case& c : cases) {
        std::vector<HalvicServer> servers{server("s1", {{"c1", 1}})};
        const auto before = servers;
        EXPECT_EQ(count_new_message(servers, c.message, event_text(c.event), "c-open", "me"), c.effect) << c.name;
        // Comparing the whole list also catches an entry for c9 that was created with 0, which a
        // check of the counts alone could miss.
        EXPECT_EQ(servers, before) << c.name;
    }

    // The target comes second, so a count raised on the first server instead of the one with the
    // matching id would be noticed.
    std::vector<HalvicServer> servers{server("s0"), server("s1", {{"c1", 1}})};
    const json::Value event = event_text(R"({"type":"message_created","server_id":"s1"})");
    // The first pass has to create the entry for c9 with 1, and the second raises it to 2, while
    // c1 stays at 1.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(count_new_message(servers, message_in("c9", "other"), event, "c-open", "me"), NewMessageEffect::Counted);
    }
    EXPECT_EQ(servers[1].unread_by_channel, (CountMap{{"c1", 1}, {"c9", 2}}));
    EXPECT_TRUE(servers[1].mentions_by_channel.empty()) << "mentions are never raised by the client";
    EXPECT_TRUE(servers[0].unread_by_channel.empty());

    // Nothing open: a message is counted, also in a channel with an empty id.
    EXPECT_EQ(count_new_message(servers, message_in("", "other"), event, std::nullopt, "me"), NewMessageEffect::Counted);
    // No open channel is different from an open channel with an empty id. If the two were mixed
    // up, this message would be shown in the open view and not counted.
    EXPECT_EQ(servers[1].unread_by_channel.at(""), 1u);
}

TEST(ServerCounters, CountsStopAtTheirMaximum) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // One count starts at the maximum and one just below it. The first message for c2 reaches the
    // maximum and the second must leave it there instead of wrapping to 0.
    std::vector<HalvicServer> servers{server("s1", {{"c1", kMax}, {"c2", kMax - 1}})};
    const json::Value event = event_text(R"({"server_id":"s1"})");
    count_new_message(servers, message_in("c1", "other"), event, std::nullopt, "me");
    count_new_message(servers, message_in("c2", "other"), event, std::nullopt, "me");
    count_new_message(servers, message_in("c2", "other"), event, std::nullopt, "me");
    EXPECT_EQ(servers[0].unread_by_channel, (CountMap{{"c1", kMax}, {"c2", kMax}}));
    // Plain unsigned addition of the two maxima would give kMax - 1, so the sum has to stop at the
    // limit by itself.
    EXPECT_EQ(unread_sum(servers[0]), kMax) << "the rail's sum does not wrap";
    // Here wrapping would be plain to see: kMax + 0 + 1 would come out as 0, and the badge would
    // vanish.
    EXPECT_EQ(unread_sum(server("s", {{"a", kMax}, {"b", 0}, {"c", 1}})), kMax);
    EXPECT_EQ(unread_sum(server("s", {{"a", 2}, {"b", 0}, {"gone", 3}})), 5u) << "entries for unknown channels count";
}

TEST(ServerCounters, OpeningAChannel) {
    // Both maps start above 0 for c9, so the checks show that opening a channel clears unread and
    // mention counts together.
    std::vector<HalvicServer> servers{server("s1", {{"c9", 2}})};
    servers[0].mentions_by_channel = {{"c9", 1}};
    HalvicChannel c9;
    c9.id = "c9";
    c9.type = "text";
    c9.server_id = "s1";
    EXPECT_TRUE(reset_counters_on_open(servers, c9));
    EXPECT_EQ(servers[0].unread_by_channel, (CountMap{{"c9", 0}}));
    EXPECT_EQ(servers[0].mentions_by_channel, (CountMap{{"c9", 0}}));

    HalvicChannel fresh = c9;
    fresh.id = "c-new";
    fresh.type = "";  // any type but "voice" is a text channel
    // The channel has no entry yet, and opening it still succeeds and adds one with 0.
    EXPECT_TRUE(reset_counters_on_open(servers, fresh));
    EXPECT_EQ(servers[0].unread_by_channel, (CountMap{{"c9", 0}, {"c-new", 0}})) << "entries with 0 are kept";

    // The count of 4 gives the refused cases below something to lose: a reset done by mistake
    // would change it to 0.
    servers[0].unread_by_channel["v"] = 4;
    HalvicChannel voice = c9;
    voice.id = "v";
    voice.type = "voice";
    // Copied from the text channel c9, not from voice, so the missing server is the only reason
    // for refusal. The next copy names s2, which is not in the list.
    HalvicChannel no_server = c9;
    no_server.id = "v";
    no_server.server_id.reset();
    HalvicChannel other_server = no_server;
    other_server.server_id = "s2";
    for (const HalvicChannel* c : {&voice, &no_server, &other_server}) {
        // Taken afresh for each channel, so a failure points to the call that changed something.
        const auto before = servers;
        EXPECT_FALSE(reset_counters_on_open(servers, *c));
        EXPECT_EQ(servers, before);
    }
}

TEST(ServerCounters, Display) {
    const HalvicServer s = server("s1", {{"c1", 3}, {"c2", 0}, {"gone", 2}});
    HalvicChannel c1;
    c1.id = "c1";
    HalvicChannel c3;
    c3.id = "c3";
    // A different channel is selected here, so c1 still shows its 3.
    EXPECT_EQ(channel_unread_badge(s, c1, "c2"), 3u);
    EXPECT_EQ(channel_unread_badge(s, c1, std::nullopt), 3u);
    EXPECT_EQ(channel_unread_badge(s, c1, "c1"), 0u) << "the selected channel shows no count";
    EXPECT_EQ(channel_unread_badge(s, c3, std::nullopt), 0u);
    // The plain count takes no selection and stays at 3 where the badge above shows 0. A channel
    // without an entry reads as 0.
    EXPECT_EQ(unread_count(s, "c1"), 3u);
    EXPECT_EQ(unread_count(s, "c3"), 0u);
    // The sum is 3 + 0 + 2, including "gone", which belongs to no listed channel. With true the
    // badge is 0 although the counts remain.
    EXPECT_EQ(rail_unread_badge(s, false), 5u);
    EXPECT_EQ(rail_unread_badge(s, true), 0u);
}

TEST(ServerCounters, ArrivalAndLeaving) {
    std::vector<HalvicServer> servers{server("s1", {{"c1", 9}}), server("s2")};
    // The id s1 is already held, so the arriving server takes its place in the list, and the count
    // goes from 9 to 1.
    EXPECT_EQ(apply_arriving_server(servers, server("s1", {{"c1", 1}}), true), ServerArrival::Replaced);
    EXPECT_EQ(servers[0].unread_by_channel, (CountMap{{"c1", 1}})) << "the reply's counters, not merged";
    // For an id that is not held the flag decides: with false the server is dropped and the list
    // keeps its 2 entries, with true it is appended at the end.
    EXPECT_EQ(apply_arriving_server(servers, server("s3"), false), ServerArrival::Dropped);
    EXPECT_EQ(servers.size(), 2u);
    EXPECT_EQ(apply_arriving_server(servers, server("s3"), true), ServerArrival::Added);
    EXPECT_EQ(servers.back().id, "s3");
    // Puts a second s1 in the list by hand, giving s1, s2, s3, s1. Removal must take out both, not
    // stop at the first match, and leave s2 and s3 in their order.
    servers.push_back(server("s1"));
    EXPECT_EQ(remove_server(servers, "s1"), 2u);
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].id, "s2");
}

}  // namespace
}  // namespace halvic
