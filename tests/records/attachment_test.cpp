// Attachments, polls and reactions: their reading rules, the picture and URL rules, the
// shown poll values and the attachment's form in a send body.
#include <gtest/gtest.h>

#include "case_table.h"
#include "records/attachment.h"
#include "records/json_writer.h"

namespace halvic {
namespace {

using testing::expect_read_outcomes;
using testing::read_everywhere;
using testing::ReadCase;

// Absent fields are accepted in each input kind. Null is accepted for size, mime and kind but
// refused for name.
TEST(AttachmentReading, Cases) {
    // The first flag is the outcome in a reply or file, the second that in an event.
    // 18446744073709551615 is the largest unsigned 64-bit number; one more is taken as a
    // floating-point number and fails by type, while -1 stays an integer and fails as an invalid
    // value. A row without an error text accepts any failure text.
    const ReadCase cases[] = {
        {"id, url and name only", R"({"id":"f1","url":"/files/a.png","name":"a.png"})", true, true},
        {"largest size", R"({"size":18446744073709551615})", true, true},
        {"size too large", R"({"size":18446744073709551616})", false, false, "invalid type: floating point"},
        {"negative size", R"({"size":-1})", false, false, "invalid value: integer `-1`, expected u64"},
        {"size with fraction", R"({"size":1.5})", false, false, "invalid type: floating point `1.5`, expected u64"},
        {"size with exponent", R"({"size":1e3})", false, false, "invalid type: floating point"},
        {"size as string", R"({"size":"12"})", false, false, "invalid type: string \"12\", expected u64"},
        {"null optionals", R"({"size":null,"mime":null,"kind":null})", true, true},
        {"null name", R"({"name":null})", false, false, "invalid type: null, expected a string"},
        {"six elements", R"(["f","u","n",1,"image/png","image"])", true, true},
        {"seven elements", R"(["f","u","n",1,"image/png","image",null])", false, false},
        {"null attachment", "null", false, false, "invalid type: null, expected struct HalvicAttachment"},
        {"duplicate size", R"({"size":null,"size":3})", false, true, "duplicate field `size`"},
    };
    expect_read_outcomes<HalvicAttachment>(cases);

    // The unknown key x holds a nested value that has to be passed over whole, without disturbing
    // the fields already read.
    const auto a = read_everywhere<HalvicAttachment>(R"({"id":"f1","url":"/files/a.png","name":"a.png","x":[{}]})");
    EXPECT_EQ(a, (HalvicAttachment{"f1", "/files/a.png", "a.png", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(PollReading, Cases) {
    using OptionalPoll = std::optional<HalvicPoll>;
    // The poll is read through an optional, so null is valid at the top. Inside a poll null is
    // accepted for multi but refused for question, options and an option's voted.
    const ReadCase cases[] = {
        {"null poll", "null", true, true},
        {"empty poll", "{}", true, true},
        {"null options", R"({"options":null})", false, false, "invalid type: null, expected a sequence"},
        {"null multi", R"({"multi":null})", true, true},
        {"null question", R"({"question":null})", false, false, "invalid type: null, expected a string"},
        {"total votes negative", R"({"total_votes":-1})", false, false, "invalid value: integer `-1`, expected usize"},
        {"option voted null", R"({"options":[{"voted":null}]})", false, false, "invalid type: null, expected a boolean"},
        {"option as null", R"({"options":[null]})", false, false, "invalid type: null, expected struct HalvicPollOption"},
        {"option of five elements", R"({"options":[[0,"a",0,false,1]]})", false, false},
        {"poll of five elements", R"(["q",null,0,[],1])", false, false},
        {"string poll", R"("q")", false, false, "invalid type: string \"q\", expected struct HalvicPoll"},
    };
    expect_read_outcomes<OptionalPoll>(cases);

    // Null gives no poll, while an empty object gives a poll with default fields; the two have to
    // stay apart.
    EXPECT_EQ(read_everywhere<OptionalPoll>("null"), std::nullopt);
    EXPECT_EQ(read_everywhere<OptionalPoll>("{}"), HalvicPoll{});
    // Object and array form may be mixed within one list. The first option leaves out votes and
    // voted; the second gives index, text, votes and voted by position.
    const auto poll = read_everywhere<OptionalPoll>(R"({"question":"Q","options":[{"index":7,"text":"a"},[2,"b",3,true]]})");
    // Guards the access below, since an empty optional must not be dereferenced.
    ASSERT_TRUE(poll.has_value());
    ASSERT_EQ(poll->options.size(), 2u);
    EXPECT_EQ(poll->options[0], (HalvicPollOption{7, "a", 0, false}));
    EXPECT_EQ(poll->options[1], (HalvicPollOption{2, "b", 3, true}));
}

TEST(ReactionReading, Cases) {
    using Reactions = std::vector<HalvicReaction>;
    const ReadCase cases[] = {
        {"negative count", R"([{"emoji":"x","count":-1}])", false, false, "invalid value: integer `-1`, expected usize"},
        {"three elements", R"([["👍",3,true]])", true, true},
        {"four elements", R"([["👍",3,true,1]])", false, false},
        {"count twice", R"([{"count":1,"count":4}])", false, true, "duplicate field `count`"},
        {"null list", "null", false, false, "invalid type: null, expected a sequence"},
        {"me as number", R"([{"me":1}])", false, false, "invalid type: integer `1`, expected a boolean"},
    };
    expect_read_outcomes<Reactions>(cases);

    EXPECT_EQ(read_everywhere<Reactions>(R"([["👍",3,true]])"),
              read_everywhere<Reactions>(R"([{"emoji":"👍","count":3,"me":true}])"));
    // A short array leaves the remaining fields at their defaults. A failed read gives an empty
    // list, on which at() throws instead of reading past the end.
    EXPECT_EQ(read_everywhere<Reactions>(R"([["👍"]])").at(0), (HalvicReaction{"👍", 0, false}));
    EXPECT_EQ(read_everywhere<Reactions>(R"([{"Emoji":"👍","count":2}])").at(0), (HalvicReaction{"", 2, false}))
        << "keys are case-sensitive";
    // Read as an event only, because the other input kinds refuse the repeated count. The later
    // value, 4, replaces the 1.
    auto later = testing::read_as<Reactions>(testing::Input::Event, R"([{"count":1,"count":4}])");
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->at(0).count, 4u);
}

TEST(AttachmentReading, EntryPointsAndMatchers) {
    // Two values share one source, so the list reader has to start on a tokenizer that is already
    // in use.
    json::MemorySource source(R"({"file":1} [{"id":"a"}])");
    json::Tokenizer in(source);
    in.begin_object();
    std::string_view key;
    ASSERT_TRUE(in.next_key(key));
    // The value has to be skipped before the next key is asked for. The second next_key then
    // returns false at the closing brace, and the list comes next.
    in.skip_value();
    ASSERT_FALSE(in.next_key(key));
    auto list = read_attachment_list_from_stream(in);
    ASSERT_TRUE(list.ok()) << list.error().text;
    EXPECT_EQ(list->at(0).id, "a");

    auto value = json::parse_value(R"([{"emoji":"x","count":2}])");
    ASSERT_TRUE(value.ok());
    auto reactions = read_reaction_list_from_value(*value);
    ASSERT_TRUE(reactions.ok());
    EXPECT_EQ(reactions->at(0).count, 2u);

    // A match gives the field's zero-based place in the array form: kind is the sixth element of
    // an attachment, hence 5.
    EXPECT_EQ(match_attachment_field("kind"), 5u);
    EXPECT_EQ(match_attachment_field("Kind"), std::nullopt);
    EXPECT_EQ(match_poll_field("options"), 3u);
    EXPECT_EQ(match_poll_option_field("voted"), 3u);
    EXPECT_EQ(match_reaction_field("me"), 2u);
}

TEST(AttachmentRules, PictureRule) {
    struct Case {
        std::string name;
        std::optional<std::string> mime;
        std::optional<std::string> kind;
        bool picture;
    };
    // One sign is enough and the others cannot overrule it: a.JpEg counts although its mime is
    // text/plain and its kind file. Kind has to be exactly image and mime has to start with
    // image/, both case-sensitive, while the name's ending is compared without regard to case. The
    // ending needs its dot, so png alone fails, and has to come last, so a.png.txt fails.
    const Case cases[] = {
        {"doc.txt", std::nullopt, "image", true},
        {"doc.txt", std::nullopt, "Image", false},
        {"doc.txt", "image/png", std::nullopt, true},
        {"doc.txt", "IMAGE/PNG", std::nullopt, false},
        {"doc.txt", "image", std::nullopt, false},
        {"doc.txt", "image/", "file", true},
        {"Photo.PNG", std::nullopt, std::nullopt, true},
        {"a.JpEg", "text/plain", "file", true},
        {"a.webp", std::nullopt, std::nullopt, true},
        {"a.gif", std::nullopt, std::nullopt, true},
        {"a.jpg", std::nullopt, std::nullopt, true},
        {"png", std::nullopt, std::nullopt, false},
        {"a.png.txt", std::nullopt, std::nullopt, false},
        {"", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        HalvicAttachment a;
        a.name = c.name;
        a.mime = c.mime;
        a.kind = c.kind;
        EXPECT_EQ(is_picture(a), c.picture) << c.name << " " << c.mime.value_or("-") << " " << c.kind.value_or("-");
    }
}

TEST(AttachmentRules, UrlResolution) {
    const std::string base = "https://chat.example:8443";
    const std::pair<std::string, std::string> cases[] = {
        {"/files/a.png", "https://chat.example:8443/files/a.png"},
        {"https://cdn.example/a.png", "https://cdn.example/a.png"},
        {"http://cdn.example/a.png", "http://cdn.example/a.png"},
        // A relative text is joined with a "/", so it can never extend the base's host.
        {"files/a.png", "https://chat.example:8443/files/a.png"},
        {"@evil.example/x", "https://chat.example:8443/@evil.example/x"},
        {".evil.example/x", "https://chat.example:8443/.evil.example/x"},
        {"", "https://chat.example:8443/"},
        {"HTTPS://cdn.example/a", "https://chat.example:8443/HTTPS://cdn.example/a"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(resolve_attachment_url(base, url), expected) << url;
    EXPECT_EQ(resolve_attachment_url("https://other.example", "/x"), "https://other.example/x") << "base is a value";
    // A base that ends in a slash still meets the text in a single slash.
    EXPECT_EQ(resolve_attachment_url("https://other.example/", "x"), "https://other.example/x");

    // Here the scheme is compared without regard to case, unlike in the resolution above. The web
    // schemes need both slashes, which is why https:/a fails.
    const std::pair<const char*, bool> openable[] = {
        {"https://a.example/x", true}, {"HTTP://a.example", true}, {"MailTo:a@b.example", true},
        {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"https:/a", false}, {"", false},
    };
    for (const auto& [url, ok] : openable) EXPECT_EQ(may_open_externally(url), ok) << url;
}

TEST(PollValues, PercentAndLabels) {
    struct Case {
        std::uint64_t total;
        std::uint64_t votes;
        float percent;
    };
    // Percentages are rounded to whole numbers, halves to the even side: 5 of 8 is 62.5 and gives
    // 62. A total of 0 divides like a total of 1, so 2 votes give 200 and no votes give 0.
    const Case cases[] = {
        {0, 0, 0.0f}, {3, 1, 33.0f}, {8, 1, 12.0f},  // 12.5 goes to the even neighbour
        {8, 3, 38.0f},                                // 37.5 likewise, upwards
        {8, 5, 62.0f}, {0, 2, 200.0f}, {3, 2, 67.0f}, {1, 1, 100.0f},
    };
    for (const Case& c : cases) {
        HalvicPoll poll;
        poll.total_votes = c.total;
        HalvicPollOption option;
        option.votes = c.votes;
        EXPECT_EQ(poll_option_percent(poll, option), c.percent) << c.votes << "/" << c.total;
    }
    HalvicPoll poll;
    poll.total_votes = 8;
    // The leading mark appears only on an option voted for, and the percentage is rounded as
    // above, so 1 of 8 shows as 12%.
    EXPECT_EQ(poll_option_label(poll, HalvicPollOption{0, "Ja", 1, true}), "\xE2\x9C\x93 Ja  (1 \xC2\xB7 12%)");
    EXPECT_EQ(poll_option_label(poll, HalvicPollOption{1, "Nein", 0, false}), "Nein  (0 \xC2\xB7 0%)");
    EXPECT_EQ(reaction_label(HalvicReaction{"👍", 3, true}), "👍 3");
}

TEST(AttachmentWriting, SendBodyForm) {
    const HalvicAttachment bare{"f1", "/files/a.png", "a.png", std::nullopt, std::nullopt, std::nullopt};
    // The keys come out in alphabetical order, and absent optionals are written as null instead of
    // being left out.
    EXPECT_EQ(records::write_compact(attachment_json_value(bare)),
              R"({"id":"f1","kind":null,"mime":null,"name":"a.png","size":null,"url":"/files/a.png"})");
    // The quote in the url needs escaping. The largest unsigned number would come out as
    // 18446744073709551616 if size passed through a double.
    const HalvicAttachment full{"f2", "u\"", "n", 18446744073709551615u, "image/png", "image"};
    EXPECT_EQ(records::write_compact(attachment_list_json_value({bare, full})),
              R"([{"id":"f1","kind":null,"mime":null,"name":"a.png","size":null,"url":"/files/a.png"},)"
              R"({"id":"f2","kind":"image","mime":"image/png","name":"n","size":18446744073709551615,"url":"u\""}])");
    EXPECT_EQ(records::write_compact(attachment_list_json_value({})), "[]");
}

}  // namespace
}  // namespace halvic
