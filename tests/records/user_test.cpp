// The user record under the common reading rules, across the three input kinds, and the
// display-name and presence helpers.
#include <gtest/gtest.h>

#include "read_helpers.h"
#include "records/user.h"

namespace halvic {
namespace {

using testing::Input;
using testing::read_as;

// Event stays last and apart in the expectations below: it takes a repeated key, which the other
// two refuse, and refuses the 1000 nested arrays that they accept.
constexpr Input kAllInputs[] = {Input::Reply, Input::File, Input::Event};

// Reply and File share one expected verdict and one error text, Event has a verdict of its own. An
// empty error_start matches any failure text, so such a row checks the refusal and not its
// wording.
struct ReadCase {
    const char* name;
    std::string json;
    bool ok_in_reply_and_file;
    bool ok_in_event;
    const char* error_start;  // expected start of the failure text (reply and file)
};

// Reads each text as a HalvicUser through the three kinds, 18 rows by 3 inputs. A new reading rule
// needs just a row here, as long as Reply and File agree on it.
TEST(UserReading, CommonRulesAcrossInputKinds) {
    // Two neighbouring rules are easy to mix up: an unknown member is skipped whatever its type,
    // so "ID":1 passes, but its value must still be well-formed JSON, so "x":[1,] fails.
    const ReadCase cases[] = {
        {"empty object", "{}", true, true, ""},
        {"empty array", "[]", true, true, ""},
        {"unknown member of any depth", R"({"id":"u1","extra":{"a":[[[1]]]}})", true, true, ""},
        {"unknown member holding 1000 arrays", "{\"x\":" + testing::nested("[", "]", 1000) + ",\"id\":\"u1\"}",
         true, false, ""},
        {"duplicate key", R"({"id":"a","id":"b"})", false, true, "duplicate field `id`"},
        {"duplicate after null", R"({"email":null,"email":"x"})", false, true, "duplicate field `email`"},
        {"id as number", R"({"id":42})", false, false, "invalid type: integer `42`, expected a string"},
        {"text null", R"({"username":null})", false, false, "invalid type: null, expected a string"},
        {"online as string", R"({"online":"true"})", false, false, "invalid type: string \"true\", expected a boolean"},
        {"16 elements", R"(["1","2","3",null,null,null,null,null,null,null,null,null,null,null,null,null])",
         false, false, ""},
        {"null user", "null", false, false, "invalid type: null, expected struct HalvicUser"},
        {"string user", R"("bob")", false, false, "invalid type: string \"bob\", expected struct HalvicUser"},
        {"trailing characters", R"({"id":"u1"} x)", false, false, "trailing characters"},
        {"second value", R"({"id":"u1"}{})", false, false, "trailing characters"},
        {"trailing white space", "{\"id\":\"u1\"} \t\r\n", true, true, ""},
        {"byte-order mark", "\xEF\xBB\xBF{}", false, false, ""},
        {"malformed unknown value", R"({"x":[1,],"id":"u1"})", false, false, ""},
        {"case of keys matters", R"({"ID":1,"Id":true})", true, true, ""},
    };
    for (const ReadCase& c : cases) {
        for (Input input : kAllInputs) {
            SCOPED_TRACE(std::string(c.name) + " / " + testing::input_name(input));
            const bool want = input == Input::Event ? c.ok_in_event : c.ok_in_reply_and_file;
            auto user = read_as<HalvicUser>(input, c.json);
            // ASSERT leaves the whole test at the first wrong verdict, so later rows are not run
            // then. The error is read only on failure, since a successful result has none to show.
            ASSERT_EQ(user.ok(), want) << (user.ok() ? "" : user.error().text);
            if (!user.ok() && input != Input::Event) {
                // rfind with start 0 can match at index 0 only, which makes it a prefix test. The
                // rest of the text, with its position, stays free apart from the " at line "
                // wanted next.
                EXPECT_EQ(user.error().text.rfind(c.error_start, 0), 0u) << user.error().text;
                EXPECT_NE(user.error().text.find(" at line "), std::string::npos) << user.error().text;
            }
        }
    }
}

// Looks at the values that land in the record, where the table above only looks at success or
// failure.
TEST(UserReading, FieldValues) {
    // A user may also come as an array, whose elements are matched by position: index 0 is the id,
    // 1 the username, 2 the display name and 8 the status. Nine elements are enough; the fields
    // after them stay unset.
    auto a = read_as<HalvicUser>(Input::Reply, R"(["u1","bob","Bob",null,null,null,null,null,"idle"])");
    ASSERT_TRUE(a.ok()) << a.error().text;
    EXPECT_EQ(a->id, "u1");
    EXPECT_EQ(a->username, "bob");
    EXPECT_EQ(a->display_name, "Bob");
    EXPECT_EQ(a->status, "idle");
    EXPECT_FALSE(a->email.has_value());

    // Of two equal keys in an event the second value replaces the first, so the id ends as "b".
    auto later_wins = read_as<HalvicUser>(Input::Event, R"({"id":"a","id":"b"})");
    ASSERT_TRUE(later_wins.ok());
    EXPECT_EQ(later_wins->id, "b");

    // Null is allowed for online and leaves it without a value, unlike username, where null is a
    // type error.
    auto online_null = read_as<HalvicUser>(Input::File, R"({"online":null,"id":"42"})");
    ASSERT_TRUE(online_null.ok());
    EXPECT_FALSE(online_null->online.has_value());
    EXPECT_EQ(online_null->id, "42");

    auto escapes = read_as<HalvicUser>(Input::Reply, R"({"bio":"a\"b\\c\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(escapes.ok()) << escapes.error().text;
    EXPECT_EQ(escapes->bio, "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80");

    for (Input input : kAllInputs) {
        SCOPED_TRACE(testing::input_name(input));
        // d83d is the first half of a surrogate pair and means nothing without the second, so the
        // text is refused and not replaced by a substitute character.
        EXPECT_FALSE(read_as<HalvicUser>(input, R"({"bio":"\ud83d"})").ok()) << "lone surrogate";
        // C3 announces a two-byte character, but the closing quote follows at once.
        EXPECT_FALSE(read_as<HalvicUser>(input, "{\"bio\":\"\xC3\"}").ok()) << "cut UTF-8";
        auto empty = read_as<HalvicUser>(input, "{}");
        ASSERT_TRUE(empty.ok());
        // An empty object must equal a default-built record, so the reader may not fill in values
        // of its own for absent fields.
        EXPECT_EQ(*empty, HalvicUser{});
    }
}

// A list may mix the object and the array form of a user. One null element fails the whole list
// and is not dropped from it.
TEST(UserReading, ListsAndNullElements) {
    for (Input input : kAllInputs) {
        SCOPED_TRACE(testing::input_name(input));
        auto list = read_as<std::vector<HalvicUser>>(input, R"([{"id":"a"},["b"]])");
        ASSERT_TRUE(list.ok());
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[1].id, "b");
        EXPECT_FALSE(read_as<std::vector<HalvicUser>>(input, R"([{"id":"a"},null])").ok());
        auto not_list = read_as<std::vector<HalvicUser>>(input, "null");
        ASSERT_FALSE(not_list.ok());
        // Only the start is compared, so the same check holds for all three inputs, whether or not
        // a position follows.
        EXPECT_EQ(not_list.error().text.rfind("invalid type: null, expected a sequence", 0), 0u);
    }
}

// Pins the wording on both sides of the limit of 15 elements, which the table leaves open for 16.
TEST(UserReading, LongArrayTextsDifferByInput) {
    const std::string sixteen = R"(["1","2","3",null,null,null,null,null,null,null,null,null,null,null,null,null])";
    auto reply = read_as<HalvicUser>(Input::Reply, sixteen);
    ASSERT_FALSE(reply.ok());
    // The reader takes 15 elements and then expects the closing bracket, so the comma before the
    // sixteenth is reported as trailing characters.
    EXPECT_EQ(reply.error().text.rfind("trailing characters", 0), 0u) << reply.error().text;
    // Here 15 elements are followed by a comma and the bracket at once, which gets a message of
    // its own.
    auto comma = read_as<HalvicUser>(Input::File, R"(["1","2","3",null,null,null,null,null,null,null,null,null,null,null,null,])");
    ASSERT_FALSE(comma.ok());
    EXPECT_EQ(comma.error().text.rfind("trailing comma", 0), 0u) << comma.error().text;
    auto event = read_as<HalvicUser>(Input::Event, sixteen);
    ASSERT_FALSE(event.ok());
    // An event reports the length of the whole array, 16, and the comparison is exact: no position
    // may follow the text.
    EXPECT_EQ(event.error().text, "invalid length 16, expected fewer elements in array");
}

// Calls the two entry points directly and not through read_as: one reads from a tokenizer the
// caller owns, the other from a value already parsed.
TEST(UserReading, EntryPointsReadOneValueInPlace) {
    json::MemorySource source(R"([{"id":"a"}] )");
    json::Tokenizer in(source);
    auto list = read_user_list_from_stream(in);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(list->at(0).id, "a");

    auto value = json::parse_value(R"({"id":"v","online":true})");
    ASSERT_TRUE(value.ok());
    auto user = read_user_from_value(*value);
    ASSERT_TRUE(user.ok());
    EXPECT_EQ(user->online, true);
}

// The first name that is not blank wins, in the order nickname, display name, username.
TEST(DisplayName, BlankRule) {
    struct Case {
        std::optional<std::string> nickname;
        std::string display_name;
        std::string username;
        std::string expected;
    };
    // The winner comes back untrimmed, as " Bo " shows. When all three are blank the username is
    // returned as it stands, so two spaces stay two spaces.
    const Case cases[] = {
        {std::nullopt, "", "", ""},
        {"  ", "Ann", "ann", "Ann"},
        {" Bo ", "Ann", "ann", " Bo "},
        {std::nullopt, "\xE3\x80\x80", "kai", "kai"},            // U+3000 alone is blank
        {std::nullopt, "\xC2\xA0", "kai", "kai"},                // U+00A0 alone is blank
        {std::nullopt, "\xE2\x80\x8B", "kai", "\xE2\x80\x8B"},   // U+200B is not white space
        {"\t\n\v\f\r\xC2\x85\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F",
         " ", "", ""},
        {"", "", "  ", "  "},
    };
    for (const Case& c : cases) {
        HalvicUser user;
        user.nickname = c.nickname;
        user.display_name = c.display_name;
        user.username = c.username;
        EXPECT_EQ(pick_display_name(user), c.expected);
    }
    HalvicUser user;
    user.nickname = "Nick";
    // Equal data pointers prove that nothing was copied, so the result lasts no longer than the
    // record and its unchanged nickname.
    EXPECT_EQ(pick_display_name(user).data(), user.nickname->data()) << "a view into the record";
}

TEST(Blank, OnlyWellFormedWhiteSpaceCounts) {
    struct Case {
        const char* name;
        std::string text;
        bool blank;
    };
    // Malformed bytes count as content, even where a lax decoder would see a space: C0 A0 would
    // give 0x20 and E0 82 A0 would give 0xA0, yet both are not blank.
    const Case cases[] = {
        {"empty", "", true},
        {"spaces and controls", " \t\n\v\f\r", true},
        {"next line U+0085", "\xC2\x85", true},
        {"no-break space U+00A0", "\xC2\xA0", true},
        {"ideographic space U+3000", "\xE3\x80\x80", true},
        {"stray byte 0x85", "\x85", false},
        {"stray byte 0xA0", "\xA0", false},
        {"stray byte between spaces", " \xA0 ", false},
        {"overlong U+00A0", "\xE0\x82\xA0", false},
        {"overlong U+0020", "\xC0\xA0", false},
        {"overlong U+0020 in three bytes", "\xE0\x80\xA0", false},
        {"cut U+3000", "\xE3\x80", false},
        {"encoded surrogate", "\xED\xA0\x80", false},
        {"lone continuation then space", "\x80 ", false},
        {"zero-width space U+200B", "\xE2\x80\x8B", false},
        {"letter", " a ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_blank(c.text), c.blank);
    }
}

// A set online flag decides alone, even against the status: true with "offline" is online, false
// with "online" is not.
TEST(Presence, OnlineFlagThenStatus) {
    struct Case {
        std::optional<bool> online;
        std::optional<std::string> status;
        bool expected;
    };
    // Without the flag, a missing status, "offline" and "invisible" mean offline and other texts
    // mean online. The comparison is case-sensitive, so "Offline" counts as online.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false}, {std::nullopt, "idle", true},     {std::nullopt, "invisible", false},
        {std::nullopt, "offline", false},    {std::nullopt, "Offline", true},  {true, "offline", true},
        {false, "online", false},            {std::nullopt, "dnd", true},
    };
    for (const Case& c : cases) {
        HalvicUser user;
        user.online = c.online;
        user.status = c.status;
        EXPECT_EQ(is_user_online(user), c.expected) << c.status.value_or("(none)");
    }
}

}  // namespace
}  // namespace halvic
