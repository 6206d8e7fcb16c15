/*
 * Pins down how parse_value turns JSON text into a Value: how deep containers may nest, what a
 * repeated member does, which numeric kind a literal gets, how strings are decoded and how
 * failures are worded. Results are checked by looking into the Value or by comparing it with
 * Value::parse of a simpler document. The last test feeds the parser from a second thread through
 * a ChunkedSource, one byte at a time.
 */
#include "records/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

namespace halvic::json {
namespace {

// depth containers, alternating as the pattern says: "a" arrays, "o" objects, "m" mixed.
std::string nest(int depth, char pattern) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
        const bool object = pattern == 'o' || (pattern == 'm' && i % 2 == 1);
        open += object ? "{\"k\":" : "[";
        // Each closer goes in front of the earlier ones, so they come out in reverse order of the
        // openers. Depth 3 with 'm' gives [{"k":[]}], while depth 2 ends in an object and gives
        // [{"k":1}].
        close.insert(close.begin(), object ? '}' : ']');
    }
    // The innermost container gets a value so that objects are well formed.
    if (depth > 0 && (pattern == 'o' || (pattern == 'm' && (depth - 1) % 2 == 1))) {
        open += "1";
    }
    return open + close;
}

TEST(ParseValue, NestingBudgetAllows127Levels) {
    for (const char pattern : {'a', 'o', 'm'}) {
        SCOPED_TRACE(std::string("pattern ") + pattern);
        const auto ok = parse_value(nest(127, pattern));
        ASSERT_TRUE(ok.ok()) << ok.error().text;
        // Walk down to check that all levels were built.
        const Value* node = &*ok;
        int depth = 0;
        while (node->is_structured() && !node->empty()) {
            node = node->is_array() ? &(*node)[0] : &(*node)["k"];
            ++depth;
        }
        // An innermost object holds the value 1, one more step than an empty array.
        const bool inner_object = pattern == 'o' || (pattern == 'm' && 126 % 2 == 1);
        // The arrays-only text ends in an empty array, which stops the walk one step early, at
        // 126. In the mixed text the innermost index is 126, which is even and so an array as
        // well.
        EXPECT_EQ(depth, inner_object ? 127 : 126);

        const auto deep = parse_value(nest(128, pattern));
        ASSERT_FALSE(deep.ok());
        EXPECT_TRUE(deep.error().text.starts_with("recursion limit exceeded")) << deep.error().text;
    }
}

TEST(ParseValue, BudgetIsReturnedWhenAContainerCloses) {
    // Many siblings of depth 127 in a row never add up.
    std::string text = "[";
    // Each sibling has 126 levels and the outer array adds one, so 127 containers are open at the
    // deepest point. A budget that was not given back on closing would run out in the second
    // sibling.
    for (int i = 0; i < 50; ++i) text += (i ? "," : "") + nest(126, 'm');
    text += "]";
    const auto value = parse_value(text);
    ASSERT_TRUE(value.ok()) << value.error().text;
    EXPECT_EQ(value->size(), 50u);

    // The budget counts containers open at once anywhere, members of objects included.
    const auto deep = parse_value("{\"unknown\": " + nest(127, 'a') + "}");
    // One object around 127 arrays makes 128 open containers, one over the limit.
    ASSERT_FALSE(deep.ok());
    EXPECT_TRUE(deep.error().text.starts_with("recursion limit exceeded"));
}

TEST(ParseValue, LaterMemberWins) {
    const auto value = parse_value(R"({"a": 1, "b": true, "a": {"x": [1]}, "c": [], "a": "last"})");
    ASSERT_TRUE(value.ok()) << value.error().text;
    EXPECT_EQ(value->size(), 3u);
    EXPECT_EQ((*value)["a"], "last");
    EXPECT_EQ((*value)["b"], true);

    const auto nested = parse_value(R"({"m": {"c1": 2, "c1": 5}, "m2": {"k": [1, 2], "k": {"z": null}}})");
    ASSERT_TRUE(nested.ok()) << nested.error().text;
    EXPECT_EQ((*nested)["m"], Value::parse(R"({"c1": 5})"));
    // Replacement is whole, not a merge: k loses the array [1, 2] and holds just the later object.
    EXPECT_EQ((*nested)["m2"], Value::parse(R"({"k": {"z": null}})"));
}

TEST(ParseValue, NumberKinds) {
    const auto value = parse_value(
        "[0, 18446744073709551615, -1, -9223372036854775808, -0, 5.0, 5e0, 18446744073709551616, "
        "-9223372036854775809, 1.5e-3, 1e999]");
    ASSERT_TRUE(value.ok()) << value.error().text;
    const Value& v = *value;
    EXPECT_TRUE(v[0].is_number_unsigned());
    EXPECT_EQ(v[1].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_TRUE(v[1].is_number_unsigned());
    EXPECT_TRUE(v[2].is_number_integer() && !v[2].is_number_unsigned());
    EXPECT_EQ(v[2].get<std::int64_t>(), -1);
    EXPECT_EQ(v[3].get<std::int64_t>(), INT64_MIN);
    // -0 becomes a double because an integer cannot hold the sign. Comparing with 0.0 is true for
    // both zeros, so signbit is what tells them apart.
    ASSERT_TRUE(v[4].is_number_float());
    EXPECT_EQ(v[4].get<double>(), 0.0);
    EXPECT_TRUE(std::signbit(v[4].get<double>()));
    EXPECT_TRUE(v[5].is_number_float());
    EXPECT_TRUE(v[6].is_number_float());
    EXPECT_EQ(v[6].get<double>(), 5.0);
    // This literal is one above the largest unsigned 64-bit value and the next is one below the
    // smallest signed one, so both become doubles instead of failing.
    EXPECT_TRUE(v[7].is_number_float());
    EXPECT_EQ(v[7].get<double>(), 18446744073709551616.0);
    EXPECT_TRUE(v[8].is_number_float());
    EXPECT_DOUBLE_EQ(v[9].get<double>(), 0.0015);
    EXPECT_TRUE(std::isinf(v[10].get<double>()));
}

TEST(ParseValue, ScalarsAndStrings) {
    const auto value = parse_value(" {\"s\": \"\\u00e4\\ud83d\\udeb2\\n\", \"t\": true, \"f\": false, \"n\": null} ");
    ASSERT_TRUE(value.ok()) << value.error().text;
    EXPECT_EQ((*value)["s"], "\xC3\xA4\xF0\x9F\x9A\xB2\n");
    EXPECT_EQ((*value)["t"], true);
    EXPECT_EQ((*value)["f"], false);
    EXPECT_TRUE((*value)["n"].is_null());
}

TEST(ParseValue, Failures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "EOF while parsing a value"},
        {" \n ", "EOF while parsing a value"},
        {"{} x", "trailing characters"},
        {"[1] [2]", "trailing characters"},
        {"{\"a\":1,}", "trailing comma"},
        {"[1,]", "trailing comma"},
        {"\xEF\xBB\xBF[]", "expected value"},
        {"[\"\\ud800\"]", "lone leading surrogate in hex escape"},
        {"{\"a\" 1}", "expected `:`"},
        {"[01]", "invalid number"},
    };
    for (const auto& [text, prefix] : cases) {
        const auto value = parse_value(text);
        ASSERT_FALSE(value.ok()) << text;
        EXPECT_TRUE(value.error().text.starts_with(prefix)) << text << " -> " << value.error().text;
        EXPECT_NE(value.error().text.find(" at line "), std::string::npos) << value.error().text;
    }
}

TEST(ParseValue, FromAChunkedSource) {
    ChunkedSource source;
    const std::string text = R"({"type": "hello", "voice_rooms": {"c1": [{"id": "u1"}], "c1": []}})";
    std::thread producer([&] {
        for (const char c : text) source.push(std::string_view(&c, 1));
        source.finish();
    });
    const auto value = parse_value(source);
    // The join comes before the assertions because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    producer.join();
    ASSERT_TRUE(value.ok()) << value.error().text;
    EXPECT_EQ(*value, Value::parse(R"({"type": "hello", "voice_rooms": {"c1": []}})"));
}

}  // namespace
}  // namespace halvic::json
