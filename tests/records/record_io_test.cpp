// The descriptor-driven readers and writers, on a small record that has every field type
// and kind: number ranges and forms, required fields, maps, nesting and the writers.
#include <array>

#include <gtest/gtest.h>

#include "read_helpers.h"
#include "records/server.h"
#include "records/user.h"

namespace halvic {

// The defaulted comparison covers all the members, and the round-trip test rests on it. A member
// added here without an entry in the description would not be written, and the test notices this
// only if full_sample gives that member a value other than its default.
struct Sample {
    std::string version;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> size;
    std::optional<std::int32_t> position;
    std::int64_t stamp = 0;
    std::map<std::string, std::uint64_t> counters;
    std::optional<HalvicUser> owner;
    std::vector<HalvicUser> members;
    bool operator==(const Sample&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(Sample);
template <>
const RecordDescription<Sample>& description_of<Sample>() {
    // The order matters twice: a record given as an array is filled by position, and the writer
    // emits members in this order. The number of entries also shows up in the expected text
    // "struct Sample with 8 elements". The U64 on size is why its range error says u64 where the
    // one for count says usize.
    static constexpr std::array fields{
        field<&Sample::version>("version", {FieldKind::Required}),
        field<&Sample::count>("count"),
        field<&Sample::size>("size", {FieldKind::Defaulted, CountName::U64}),
        field<&Sample::position>("position"),
        field<&Sample::stamp>("stamp"),
        field<&Sample::counters>("counters"),
        field<&Sample::owner>("owner"),
        field<&Sample::members>("members"),
    };
    // Both objects are static because the function hands out a reference that must stay valid
    // after it returns.
    static constexpr RecordDescription<Sample> description{"Sample", fields};
    return description;
}
}  // namespace records

namespace {

using testing::Input;
using testing::read_as;
constexpr Input kAllInputs[] = {Input::Reply, Input::File, Input::Event};

// Supplies the required version, so that a case can fail only through its own member. For example,
// "count":5 becomes {"version":"1","count":5}, and empty members leave just the version without a
// stray comma.
std::string with_version(const std::string& members) {
    return "{\"version\":\"1\"" + (members.empty() ? std::string() : "," + members) + "}";
}

TEST(RecordReading, NumberFormsAndRanges) {
    struct Case {
        std::string member;
        bool ok;
        const char* error;  // for the parsed value, where texts have no position
    };
    // The wording of an error depends on how the number was parsed. 18446744073709551616 is one
    // above the unsigned 64-bit maximum, so it counts as floating point, as do 5.0, 5e0 and -0.
    // 9223372036854775808 still fits an unsigned integer, so stamp rejects it as an integer out of
    // range, while -9223372036854775809 fits neither integer form and is again floating point.
    const Case cases[] = {
        {R"("count":18446744073709551615)", true, ""},
        {R"("count":18446744073709551616)", false, "invalid type: floating point"},
        {R"("count":5.0)", false, "invalid type: floating point"},
        {R"("count":5e0)", false, "invalid type: floating point"},
        {R"("count":-0)", false, "invalid type: floating point"},
        {R"("count":-1)", false, "invalid value: integer `-1`, expected usize"},
        {R"("count":"12")", false, "invalid type: string \"12\", expected usize"},
        {R"("count":null)", false, "invalid type: null, expected usize"},
        {R"("size":-1)", false, "invalid value: integer `-1`, expected u64"},
        {R"("size":null)", true, ""},
        {R"("position":2147483647)", true, ""},
        {R"("position":-2147483648)", true, ""},
        {R"("position":2147483648)", false, "invalid value: integer `2147483648`, expected i32"},
        {R"("position":-2147483649)", false, "invalid value: integer `-2147483649`, expected i32"},
        {R"("position":1.0)", false, "invalid type: floating point"},
        {R"("position":1e2)", false, "invalid type: floating point"},
        {R"("stamp":-9223372036854775808)", true, ""},
        {R"("stamp":9223372036854775808)", false, "invalid value: integer `9223372036854775808`, expected i64"},
        {R"("stamp":-9223372036854775809)", false, "invalid type: floating point"},
        {R"("counters":{"c1":2,"c1":5})", true, ""},
        {R"("counters":{"":1})", true, ""},
        {R"("counters":null)", false, "invalid type: null, expected a map"},
        {R"("counters":{"c1":-1})", false, "invalid value"},
        {R"("owner":null)", true, ""},
        {R"("owner":{"id":7})", false, "invalid type: integer `7`, expected a string"},
        {R"("members":[null])", false, "invalid type: null, expected struct HalvicUser"},
    };
    for (const Case& c : cases) {
        for (Input input : kAllInputs) {
            SCOPED_TRACE(c.member + " / " + testing::input_name(input));
            auto sample = read_as<Sample>(input, with_version(c.member));
            // A mismatch ends the whole test here, because error() may be asked only of a failed
            // result; the trace above names the member and input that stopped it.
            ASSERT_EQ(sample.ok(), c.ok) << (sample.ok() ? "" : sample.error().text);
            if (!c.ok) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. What follows the prefix may differ between inputs, such as a
                // position in the text.
                EXPECT_EQ(sample.error().text.rfind(c.error, 0), 0u) << sample.error().text;
            }
        }
    }
    // The table only shows that a repeated map key is accepted. This checks the value kept: the
    // later 5 replaces 2, and they are not added.
    auto map = read_as<Sample>(Input::Reply, with_version(R"("counters":{"c1":2,"c1":5})"));
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(map->counters, (std::map<std::string, std::uint64_t>{{"c1", 5}}));
}

TEST(RecordReading, RequiredFields) {
    for (Input input : kAllInputs) {
        SCOPED_TRACE(testing::input_name(input));
        auto missing = read_as<Sample>(input, R"({"count":1})");
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().text.rfind("missing field `version`", 0), 0u) << missing.error().text;
        // In array form, version is element 0, so an array without elements fails on its length
        // rather than with a missing field name.
        auto empty_array = read_as<Sample>(input, "[]");
        ASSERT_FALSE(empty_array.ok());
        EXPECT_EQ(empty_array.error().text.rfind("invalid length 0, expected struct Sample with 8 elements", 0), 0u)
            << empty_array.error().text;
        // Two elements fill version and count. The six remaining fields keep their defaults, since
        // none of them is required.
        auto short_array = read_as<Sample>(input, R"(["1",2])");
        ASSERT_TRUE(short_array.ok());
        EXPECT_EQ(short_array->count, 2u);
        EXPECT_FALSE(short_array->owner.has_value());
    }
}

// A member whose name differs from a field's in one byte is another member and is skipped,
// wherever the byte is: names are compared a word at a time, of 4 or 8 bytes, overlapping.
template <class R>
void expect_near_names_skipped() {
    // Works only for records without required fields, because each text holds nothing but one
    // unknown member. An altered name must also not equal the name of another field.
    for (const auto& f : records::description_of<R>().fields) {
        for (std::size_t at = 0; at < f.key.size(); ++at) {
            std::string near(f.key);
            // The replacement must differ from the original byte, so an x turns into y. For "id"
            // the names tried are "xd" and "ix".
            near[at] = near[at] == 'x' ? 'y' : 'x';
            for (Input input : kAllInputs) {
                SCOPED_TRACE(near + " / " + testing::input_name(input));
                auto read = read_as<R>(input, "{\"" + near + "\":\"x\"}");
                ASSERT_TRUE(read.ok()) << read.error().text;
                // If a near name were taken for a string field, the "x" would show up here; for a
                // field of another type the read would already have failed.
                EXPECT_EQ(*read, R{});
            }
        }
    }
}

TEST(RecordReading, NamesThatDifferInOneByteAreOtherMembers) {
    expect_near_names_skipped<HalvicUser>();    // names of 2 to 13 bytes
    expect_near_names_skipped<HalvicServer>();  // up to 19
}

TEST(RecordReading, NestingBudgetOfParsedValues) {
    struct Shape {
        const char* open;
        const char* close;
        const char* center;
    };
    for (const Shape& s : {Shape{"[", "]", ""}, Shape{"{\"a\":", "}", "0"}, Shape{"[{\"b\":", "}]", "null"}}) {
        // Only the mixed opening is longer than 5 characters, and its 63 steps open 126
        // containers, as many as 126 steps of the other shapes. With the outer object that makes
        // 127, and the extra array in the second text makes 128.
        const int depth = std::string_view(s.open).size() > 5 ? 63 : 126;  // the mixed shape opens two per step
        const std::string at_limit = "{\"version\":\"1\",\"x\":" + testing::nested(s.open, s.close, depth, s.center) + "}";
        const std::string over = "{\"version\":\"1\",\"x\":[" + testing::nested(s.open, s.close, depth, s.center) + "]}";
        EXPECT_TRUE(read_as<Sample>(Input::Event, at_limit).ok()) << "127 open containers";
        auto deep = read_as<Sample>(Input::Event, over);
        ASSERT_FALSE(deep.ok());
        EXPECT_EQ(deep.error().text.rfind("recursion limit exceeded", 0), 0u) << deep.error().text;
        EXPECT_TRUE(read_as<Sample>(Input::Reply, over).ok()) << "replies skip unknown values of any depth";
    }
}

Sample full_sample() {
    Sample s;
    // Mixes bytes that need escaping (quote, backslash, control byte, newline) with bytes written
    // as they are: a two-byte UTF-8 character, a slash and 0x7F. The size is left unset so that
    // the writer has a null to emit.
    s.version = "v\"1\\\x01\n\xC3\xA9/\x7F";
    s.count = 18446744073709551615u;
    s.position = -3;
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
    // before the minus is applied.
    s.stamp = -9223372036854775807 - 1;
    s.counters = {{"c1", 2}, {"", 0}};
    s.owner = HalvicUser{};
    s.owner->id = "o";
    s.owner->online = false;
    s.members.resize(2);
    s.members[1].nickname = "Nick";
    return s;
}

TEST(RecordWriting, CompactDeclarationOrderRoundTrips) {
    const Sample s = full_sample();
    std::string out;
    records::append_json(out, s);
    // The raw pieces show the escapes as they stand in the output, and the ordinary piece between
    // them supplies the unescaped bytes. Only the start is compared; the reads below cover the
    // rest.
    EXPECT_EQ(out.rfind(R"({"version":"v\"1\\\u0001\n)"
                        "\xC3\xA9/\x7F"
                        R"(","count":18446744073709551615,"size":null,"position":-3,)",
                        0),
              0u)
        << out;
    // The newline in version is written as a backslash and an n, so it is not found. A space in
    // any string of full_sample would break this check.
    EXPECT_EQ(out.find_first_of(" \n"), std::string::npos) << "no white space outside strings";
    for (Input input : kAllInputs) {
        auto back = read_as<Sample>(input, out);
        ASSERT_TRUE(back.ok()) << back.error().text;
        EXPECT_EQ(*back, s);
    }
}

TEST(RecordWriting, PrettyForm) {
    std::string out;
    records::JsonWriter w(out, records::JsonWriter::Style::Pretty);
    w.begin_object();
    w.key("theme");
    w.string("graphite");
    w.key("list");
    // An empty array or object stays on one line, without a break or indentation between its
    // brackets.
    w.begin_array();
    w.end_array();
    w.key("nested");
    w.begin_array();
    w.null();
    w.begin_object();
    w.end_object();
    w.end_array();
    w.end_object();
    EXPECT_EQ(out, "{\n  \"theme\": \"graphite\",\n  \"list\": [],\n  \"nested\": [\n    null,\n    {}\n  ]\n}");
}

TEST(RecordWriting, ValueTreesComeOutInByteOrder) {
    // Keys are given out of order on purpose. Z (0x5A) sorts before z (0x7A), and 0xC3 comes after
    // ~ (0x7E), which holds only if bytes are compared as unsigned.
    json::Value body = {{"name", "x"}, {"b", nullptr}, {"a", {{"z", 1}, {"Z", true}}}, {"\xC3\xA9", 1}, {"~", -2}};
    EXPECT_EQ(records::write_compact(body), "{\"a\":{\"Z\":true,\"z\":1},\"b\":null,\"name\":\"x\",\"~\":-2,\"\xC3\xA9\":1}");
}

}  // namespace
}  // namespace halvic
