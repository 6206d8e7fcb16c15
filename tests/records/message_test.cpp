// Messages and reply references: which fields take null, the nested records failing the
// whole message, list readers, and the id rules of the loaded list.
#include <gtest/gtest.h>

#include "case_table.h"
#include "records/message.h"

namespace halvic {
namespace {

using testing::expect_read_outcomes;
using testing::read_everywhere;
using testing::ReadCase;

TEST(MessageReading, Cases) {
    // The two flags give the expected outcome for two kinds of input. They differ in one row,
    // "content twice": a repeated field is an error on one side and accepted on the other. Null is
    // fine for reply_to, poll, pinned and edited_at, but not for author, content, created_at or
    // the lists. 1e3 is refused for created_at although it is a whole number, because its notation
    // makes it floating point. In array form a message has 11 places, so a twelfth element fails
    // even when it is null.
    const ReadCase cases[] = {
        {"empty object", "{}", true, true},
        {"empty array", "[]", true, true},
        {"author null", R"({"author":null})", false, false, "invalid type: null, expected struct HalvicUser"},
        {"author id as number", R"({"author":{"id":1}})", false, false, "invalid type: integer `1`, expected a string"},
        {"created_at null", R"({"created_at":null})", false, false, "invalid type: null, expected i64"},
        {"created_at string", R"({"created_at":"1"})", false, false, "invalid type: string \"1\", expected i64"},
        {"created_at fraction", R"({"created_at":1.5})", false, false, "invalid type: floating point"},
        {"created_at exponent", R"({"created_at":1e3})", false, false, "invalid type: floating point"},
        {"created_at too large", R"({"created_at":9223372036854775808})", false, false, "invalid value"},
        {"created_at smallest", R"({"created_at":-9223372036854775808})", true, true},
        {"nullable fields", R"({"reply_to":null,"poll":null,"pinned":null,"edited_at":null})", true, true},
        {"content null", R"({"content":null})", false, false, "invalid type: null, expected a string"},
        {"attachments null", R"({"attachments":null})", false, false, "invalid type: null, expected a sequence"},
        {"reactions null", R"({"reactions":null})", false, false, "invalid type: null, expected a sequence"},
        {"bad reaction", R"({"reactions":[{"count":-1}]})", false, false, "invalid value"},
        {"bad attachment", R"({"attachments":[{"size":1.0}]})", false, false, "invalid type: floating point"},
        {"reply_to empty", R"({"reply_to":{}})", true, true},
        {"reply_to id null", R"({"reply_to":{"id":null}})", false, false, "invalid type: null, expected a string"},
        {"reply_to string", R"({"reply_to":"m1"})", false, false,
         "invalid type: string \"m1\", expected struct HalvicReplyRef"},
        {"reply_to four elements", R"({"reply_to":["a",null,null,null]})", false, false},
        {"two strings", R"(["m1","c1"])", true, true},
        {"eleven elements", R"(["m","c",{},null,"t",[],null,[],true,5,7])", true, true},
        {"twelve elements", R"(["m","c",{},null,"t",[],null,[],true,5,7,null])", false, false},
        {"content twice", R"({"content":"a","content":"b"})", false, true, "duplicate field `content`"},
        {"unknown keys", R"({"x":{"y":[1,{"z":null}]},"reply_to":{"q":[[]],"id":"r"}})", true, true},
        {"malformed unknown", R"({"x":[1 2]})", false, false},
        {"number message", "5", false, false, "invalid type: integer `5`, expected struct HalvicMessage"},
    };
    expect_read_outcomes<HalvicMessage>(cases);
}

TEST(MessageReading, FieldValues) {
    const auto bare = read_everywhere<HalvicMessage>("{}");
    // With no field required, an empty object must give the same message as default construction,
    // nested author included.
    EXPECT_EQ(bare, HalvicMessage{});
    EXPECT_EQ(bare.author, HalvicUser{});

    const auto pair = read_everywhere<HalvicMessage>(R"(["m1","c1"])");
    EXPECT_EQ(pair.id, "m1");
    EXPECT_EQ(pair.channel_id, "c1");
    EXPECT_EQ(pair.created_at, 0);

    // Nested records may mix forms: author, reply_to and poll are objects here, while the
    // attachment and the reaction are positional arrays. The third place of an attachment is its
    // name and the second of a reaction its count.
    const auto full = read_everywhere<HalvicMessage>(
        R"({"id":"m","channel_id":"c","author":{"id":"u","nickname":"N"},"content":"hi",)"
        R"("reply_to":{"id":"r","content":null,"author_name":"Ann"},"attachments":[["f","/u","a.png"]],)"
        R"("poll":{"question":"Q"},"reactions":[["👍",2,false]],"pinned":false,"edited_at":0,"created_at":1700000000000})");
    EXPECT_EQ(full.author.nickname, "N");
    // A null content and an absent one both end as nullopt in a reply reference, unlike the
    // content of a message, where null fails the read.
    EXPECT_EQ(full.reply_to, (HalvicReplyRef{"r", std::nullopt, "Ann"}));
    EXPECT_EQ(full.attachments.at(0).name, "a.png");
    ASSERT_TRUE(full.poll.has_value());
    EXPECT_EQ(full.poll->question, "Q");
    EXPECT_EQ(full.reactions.at(0).count, 2u);
    EXPECT_EQ(full.pinned, false);
    EXPECT_EQ(full.edited_at, 0) << "edited at 0 still marks the message edited";
    EXPECT_EQ(full.created_at, 1700000000000);

    // Counterpart of the "content twice" row: through the Event input the repeated field is no
    // error and the later value wins.
    auto later = testing::read_as<HalvicMessage>(testing::Input::Event, R"({"content":"a","content":"b"})");
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->content, "b");
}

TEST(MessageReading, ListsAndEntryPoints) {
    using Messages = std::vector<HalvicMessage>;
    // A null list is an error, not an empty list, and one bad element fails the whole list, even
    // after a good one.
    const ReadCase cases[] = {
        {"empty list", "[]", true, true},
        {"null list", "null", false, false, "invalid type: null, expected a sequence"},
        {"null element", R"([{"id":"a"},null])", false, false, "invalid type: null, expected struct HalvicMessage"},
        {"object instead of list", R"({"id":"a"})", false, false, "invalid type: map, expected a sequence"},
    };
    expect_read_outcomes<Messages>(cases);
    EXPECT_EQ(read_everywhere<Messages>(R"([{"id":"b"},{"id":"a"}])").at(0).id, "b") << "array order is kept";

    // From here on the named entry points are called directly instead of through the case helpers,
    // first on a token stream and then on a parsed value.
    json::MemorySource source(R"([{"id":"x"}])");
    json::Tokenizer in(source);
    auto list = read_message_list_from_stream(in);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->at(0).id, "x");

    json::MemorySource ref_source("null");
    json::Tokenizer ref_in(ref_source);
    auto ref = read_optional_reply_ref_from_stream(ref_in);
    // Two layers are checked: the read succeeds, and the optional inside it is empty. JSON null is
    // thus a valid "no reply", not a failure.
    ASSERT_TRUE(ref.ok());
    EXPECT_FALSE(ref->has_value());

    auto value = json::parse_value(R"({"id":"m","reply_to":{"id":"r"}})");
    ASSERT_TRUE(value.ok());
    auto message = read_message_from_value(*value);
    ASSERT_TRUE(message.ok());
    EXPECT_EQ(message->reply_to->id, "r");
    // The same parsed value serves twice, first as a whole message and now for its reply_to member
    // alone.
    auto ref_value = read_optional_reply_ref_from_value((*value)["reply_to"]);
    ASSERT_TRUE(ref_value.ok());
    EXPECT_EQ((*ref_value)->id, "r");

    // The number is the field's zero-based place in the array form, so created_at at 10 is the
    // last of the 11. Names must match exactly: createdAt is unknown.
    EXPECT_EQ(match_message_field("created_at"), 10u);
    EXPECT_EQ(match_message_field("createdAt"), std::nullopt);
    EXPECT_EQ(match_reply_ref_field("author_name"), 2u);
}

HalvicMessage with_id(std::string id, std::string content = "") {
    HalvicMessage m;
    m.id = std::move(id);
    m.content = std::move(content);
    return m;
}

// Flattens each message to "id:content", so that one comparison shows the order and also which of
// several messages with the same id is still there.
std::vector<std::string> contents(const std::vector<HalvicMessage>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.id + ":" + m.content);
    return out;
}

TEST(LoadedMessages, IdRules) {
    // The list is built by hand with "a" twice, because add_new_message refuses an id that is
    // already in the list.
    std::vector<HalvicMessage> loaded{with_id("a", "1"), with_id("", "2"), with_id("a", "3")};
    EXPECT_FALSE(add_new_message(loaded, with_id("", "new"))) << "an empty id equals an empty id";
    EXPECT_TRUE(add_new_message(loaded, with_id("b", "4")));
    EXPECT_TRUE(replace_message(loaded, with_id("a", "x")));
    EXPECT_EQ(contents(loaded), (std::vector<std::string>{"a:x", ":2", "a:3", "b:4"})) << "only the first is replaced";
    EXPECT_FALSE(replace_message(loaded, with_id("zz", "y")));
    // Unlike replace_message, which stops at the first match, removal takes out both messages with
    // id "a" and returns how many went.
    EXPECT_EQ(remove_messages(loaded, "a"), 2u);
    EXPECT_EQ(contents(loaded), (std::vector<std::string>{":2", "b:4"}));

    // From the page, "b" is dropped because the list already has it, and the loaded copy "b:4"
    // stays. The other two keep their order and go in front.
    prepend_older_page(loaded, {with_id("o1", "old"), with_id("b", "dup"), with_id("o2", "old")});
    EXPECT_EQ(contents(loaded), (std::vector<std::string>{"o1:old", "o2:old", ":2", "b:4"}));
}

}  // namespace
}  // namespace halvic
