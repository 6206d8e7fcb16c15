// Categories, channels and discovery entries: reading, the first channel of a server and
// the grouping of the channel list.
#include <gtest/gtest.h>

#include "case_table.h"
#include "records/channel.h"

namespace halvic {
namespace {

using testing::expect_read_outcomes;
using testing::Input;
using testing::read_as;
using testing::read_everywhere;
using testing::ReadCase;

TEST(ChannelReading, Cases) {
    using Channels = std::vector<HalvicChannel>;
    // Position has to fit a signed 32-bit number: both ends pass, and one step beyond either is an
    // invalid value. A number with a fraction, an exponent or a minus before zero counts as
    // floating point and is refused even where its value is whole, such as 1e2. An unknown key is
    // skipped, yet its value must still be well-formed.
    const ReadCase cases[] = {
        {"largest position", R"([{"position":2147483647}])", true, true},
        {"smallest position", R"([{"position":-2147483648}])", true, true},
        {"position too large", R"([{"position":2147483648}])", false, false, "invalid value: integer `2147483648`, expected i32"},
        {"position too small", R"([{"position":-2147483649}])", false, false, "invalid value"},
        {"position 1.0", R"([{"position":1.0}])", false, false, "invalid type: floating point"},
        {"position 1e2", R"([{"position":1e2}])", false, false, "invalid type: floating point"},
        {"position -0", R"([{"position":-0}])", false, false, "invalid type: floating point"},
        {"position as string", R"([{"position":"1"}])", false, false, "invalid type: string \"1\", expected i32"},
        {"position null", R"([{"position":null}])", true, true},
        {"category_id twice after null", R"([{"category_id":null,"category_id":"k"}])", false, true,
         "duplicate field `category_id`"},
        {"five elements", R"([["c1",null,null,"voice","Talk"]])", true, true},
        {"nine elements", R"([["c1",null,null,"voice","Talk",null,null,null,1]])", false, false},
        {"null element", "[null]", false, false, "invalid type: null, expected struct HalvicChannel"},
        {"null list", "null", false, false, "invalid type: null, expected a sequence"},
        {"type null", R"([{"type":null}])", false, false, "invalid type: null, expected a string"},
        {"unknown key", R"([{"colour":{"r":[1,2,3]},"id":"c"}])", true, true},
        {"malformed unknown", R"([{"colour":{"r":}}])", false, false},
    };
    expect_read_outcomes<Channels>(cases);

    // By position the fields are id, server_id, category_id, type, name, topic, read_only and
    // position. Elements missing at the end leave their fields absent, so five are enough here.
    const auto five = read_everywhere<Channels>(R"([["c1",null,null,"voice","Talk"]])").at(0);
    EXPECT_EQ(five, (HalvicChannel{"c1", std::nullopt, std::nullopt, "voice", "Talk", std::nullopt, std::nullopt,
                                   std::nullopt}));
    // A missing type becomes an empty text, whereas null in its place is refused.
    EXPECT_EQ(read_everywhere<Channels>(R"([{}])").at(0).type, "");
}

TEST(CategoryReading, Cases) {
    using Categories = std::vector<HalvicCategory>;
    // A category has four fields, so a fifth element fails even when it is null.
    const ReadCase cases[] = {
        {"four elements", R"([["k1","s1","General",3]])", true, true},
        {"five elements", R"([["k1","s1","General",3,null]])", false, false},
        {"position as float", R"([{"position":2.0}])", false, false, "invalid type: floating point"},
        {"null element", "[null]", false, false, "invalid type: null, expected struct HalvicCategory"},
        {"name null", R"([{"name":null}])", false, false, "invalid type: null, expected a string"},
    };
    expect_read_outcomes<Categories>(cases);
    EXPECT_EQ(read_everywhere<Categories>(R"([["k1","s1","General",-3]])").at(0),
              (HalvicCategory{"k1", "s1", "General", -3}));
}

TEST(DiscoverReading, Cases) {
    using Entries = std::vector<HalvicDiscoverServer>;
    const ReadCase cases[] = {
        {"negative member count", R"([{"member_count":-1}])", false, false, "invalid value: integer `-1`, expected usize"},
        {"fractional member count", R"([{"member_count":2.5}])", false, false, "invalid type: floating point"},
        {"null optionals", R"([{"member_count":null,"is_member":null,"description":null}])", true, true},
        {"six elements", R"([["s","n","d","#fff",4,true]])", true, true},
        {"seven elements", R"([["s","n","d","#fff",4,true,1]])", false, false},
        {"null element", "[null]", false, false, "invalid type: null, expected struct HalvicDiscoverServer"},
    };
    expect_read_outcomes<Entries>(cases);
    // A missing member count is shown as 1, but a 0 that was sent is shown as 0, so absent and
    // zero must not be merged. A missing is_member likewise stays absent instead of turning false.
    const auto entry = read_everywhere<Entries>(R"([{"id":"s"}])").at(0);
    EXPECT_EQ(shown_member_count(entry), 1u);
    EXPECT_FALSE(entry.is_member.has_value());
    EXPECT_EQ(shown_member_count(read_everywhere<Entries>(R"([{"member_count":0}])").at(0)), 0u);
}

TEST(ChannelReading, EntryPointsAndMatchers) {
    json::MemorySource source(R"({"id":"c","type":"text"})");
    json::Tokenizer in(source);
    auto channel = read_channel_from_stream(in);
    ASSERT_TRUE(channel.ok());
    EXPECT_EQ(channel->type, "text");
    // Both readers have to accept the same text. Each gets its own source and tokenizer, because a
    // read uses them up.
    for (auto reader : {read_channel_list_from_stream, read_channel_list_from_bytes}) {
        json::MemorySource list_source(R"([{"id":"a"},{"id":"b"}])");
        json::Tokenizer list_in(list_source);
        auto list = reader(list_in);
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list->size(), 2u);
    }
    for (auto reader : {read_category_list_from_stream, read_category_list_from_bytes}) {
        json::MemorySource list_source(R"([{"id":"k"}])");
        json::Tokenizer list_in(list_source);
        auto list = reader(list_in);
        ASSERT_TRUE(list.ok());
        EXPECT_EQ(list->at(0).id, "k");
    }
    json::MemorySource discover_source(R"([{"id":"s","member_count":3}])");
    json::Tokenizer discover_in(discover_source);
    auto entries = read_discover_server_list_from_stream(discover_in);
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ(entries->at(0).member_count, 3u);

    // The number is the field's zero-based place, so position, the last of eight, gives 7.
    EXPECT_EQ(match_channel_field("position"), 7u);
    EXPECT_EQ(match_channel_field("Type"), std::nullopt);
    EXPECT_EQ(match_category_field("position"), 3u);
}

// Builds a channel with just the fields the rules below look at; the rest keep their defaults.
// Without a third argument the channel belongs to no category.
HalvicChannel channel(std::string id, std::string type, std::optional<std::string> category = std::nullopt) {
    HalvicChannel c;
    c.id = std::move(id);
    c.type = std::move(type);
    c.category_id = std::move(category);
    return c;
}

TEST(ChannelRules, FirstChannelAndPrefix) {
    struct Case {
        const char* name;
        std::vector<HalvicChannel> channels;
        const char* expected;  // nullptr: none opened
    };
    // The first channel of type text wins, wherever it stands. Without one the choice falls back
    // to the first in the list: Text in the fourth row does not match, and x is taken for its
    // place. In the last row e comes first, but its empty type does not count as text, so t is
    // taken.
    const Case cases[] = {
        {"first text channel", {channel("v", "voice"), channel("t1", "text"), channel("t2", "text")}, "t1"},
        {"all voice", {channel("v1", "voice"), channel("v2", "voice")}, "v1"},
        {"no channels", {}, nullptr},
        {"Text is not text", {channel("x", "Text"), channel("e", ""), channel("v", "voice")}, "x"},
        {"empty type is not chosen", {channel("e", ""), channel("t", "text")}, "t"},
    };
    for (const Case& c : cases) {
        const HalvicChannel* first = first_channel_to_open(c.channels);
        // A null expectation is handled apart, since comparing a text with a null character
        // pointer would read through it.
        if (c.expected == nullptr) {
            EXPECT_EQ(first, nullptr) << c.name;
        } else {
            ASSERT_NE(first, nullptr) << c.name;
            EXPECT_EQ(first->id, c.expected) << c.name;
        }
    }
    // Only the exact type voice gets a prefix of its own; another spelling or an empty type gets
    // the # prefix.
    EXPECT_EQ(channel_row_prefix(channel("v", "voice")), "\xF0\x9F\x94\x8A ");
    EXPECT_EQ(channel_row_prefix(channel("v", "Voice")), "# ");
    EXPECT_EQ(channel_row_prefix(channel("e", "")), "# ");
    EXPECT_FALSE(is_voice_channel(channel("v", "VOICE")));
}

// The list as the sidebar shows it: "[NAME]" for a header, the channel ids otherwise.
std::vector<std::string> layout(const std::vector<ChannelGroup>& groups) {
    std::vector<std::string> out;
    for (const ChannelGroup& group : groups) {
        // A group without a category adds no header, so the leading block and the strays at the
        // end appear as bare ids.
        if (group.category) out.push_back("[" + group.category->name + "]");
        for (const HalvicChannel* c : group.channels) out.push_back(c->id);
    }
    return out;
}

TEST(ChannelRules, Grouping) {
    // The positions run against the list order, 1 before 0, so sorting by position would change
    // the result. k3 has neither a position nor any channels.
    const std::vector<HalvicCategory> categories{{"k2", std::nullopt, "Zwei", 1}, {"k1", std::nullopt, "Eins", 0},
                                                 {"k3", std::nullopt, "Leer", std::nullopt}};
    // b has no category and d an empty one; both count as uncategorised. The category of e is not
    // in the list, which makes e a stray.
    const std::vector<HalvicChannel> channels{channel("a", "text", "k1"),     channel("b", "text"),
                                              channel("c", "voice", "k2"),    channel("d", "text", ""),
                                              channel("e", "text", "nowhere"), channel("f", "text", "k1")};
    // Uncategorised b and d lead, then Zwei with c, Eins with a and f in channel order, Leer with
    // its header alone, and e last.
    EXPECT_EQ(layout(group_channels(categories, channels)),
              (std::vector<std::string>{"b", "d", "[Zwei]", "c", "[Eins]", "a", "f", "[Leer]", "e"}))
        << "list order, not position; empty categories keep their header; strays come last";

    // Without categories a, c, e and f all become strays and keep their channel order behind b and
    // d.
    EXPECT_EQ(layout(group_channels({}, channels)), (std::vector<std::string>{"b", "d", "a", "c", "e", "f"}));
    EXPECT_TRUE(group_channels({}, {}).empty());

    // With a repeated channel id the last block leaves out every id already shown.
    const std::vector<HalvicChannel> repeated{channel("x", "text"), channel("x", "text", "nowhere")};
    // The first x is shown as uncategorised. The second is a stray whose id has been shown by
    // then, so one x remains.
    EXPECT_EQ(layout(group_channels({}, repeated)), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace halvic
