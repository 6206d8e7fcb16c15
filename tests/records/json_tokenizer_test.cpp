/*
 * Checks that the tokenizer gives the same outcome however its input is cut into chunks. Tables of
 * texts go through whole-document skipping, number reading and string reading, and carry the
 * expected value or the start of the failure text. Further tests pull members and elements one at
 * a time, and the last ones drive the byte sources directly, some from a second thread. A
 * Tokenizer draws its bytes from a source and reports bad input as a ReadFailure with line and
 * column; finish() must follow the value, as it finds trailing content and late source failures.
 */
#include "records/json_tokenizer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "records/json_source.h"
#include "sliced_source.h"

namespace halvic::json {
namespace {

using testing::SlicedSource;
using testing::skip_document;

std::optional<std::string> skip_document(std::string_view text) {
    MemorySource whole(text);
    const auto result = skip_document(whole);
    // Any split of the input must give the very same outcome, position included.
    for (const std::size_t size : {1, 2, 3, 7, 9}) {
        SlicedSource sliced(text, size);
        EXPECT_EQ(skip_document(sliced), result) << "chunks of " << size << " for " << text;
    }
    return result;
}

// Also used for the malformed numbers and the end_array cases below. Only the start of the failure
// is compared, because the position follows it.
struct DocumentCase {
    std::string text;
    std::string failure;  // expected prefix of the failure text; empty: accepted
};
// GoogleTest finds this by argument type when it prints a parameter. PrintToString escapes control
// bytes, so a text holding a NUL or a line break stays readable in the test output.
void PrintTo(const DocumentCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.text); }

class Documents : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(Documents, SkipValueAndFinish) {
    const DocumentCase& c = GetParam();
    const auto result = skip_document(c.text);
    if (c.failure.empty()) {
        EXPECT_EQ(result, std::nullopt) << c.text;
    } else {
        // ASSERT and not EXPECT, since the next lines dereference the result.
        ASSERT_TRUE(result.has_value()) << c.text << " was accepted";
        EXPECT_TRUE(result->starts_with(c.failure)) << c.text << " -> " << *result;
        EXPECT_NE(result->find(" at line "), std::string::npos) << *result;
    }
}

// Where a text stops decides its failure: "[1" lacks a bracket and is an unfinished list, but
// "[1," owes another element and is an unfinished value. Likewise "nul" has run out of input,
// while "nulL" has a wrong letter. "-Infinity" fails as a number because the minus sign already
// began one; "Infinity" begins no value at all. The NUL case needs an explicit length, or the
// string would end before it.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Documents,
    ::testing::Values(
        DocumentCase{"null", ""}, DocumentCase{"true", ""}, DocumentCase{"false", ""},
        DocumentCase{" \t\r\n[1, \"a\", {\"b\": [true, null, {}], \"c\": []}] \n", ""},
        DocumentCase{"{\"a\":{\"b\":{\"c\":[[[1]]]}}}", ""}, DocumentCase{"-12.5e+3", ""},
        DocumentCase{"\"long plain text that crosses several eight-byte words\"", ""},
        // Malformed or lenient forms.
        DocumentCase{"", "EOF while parsing a value"}, DocumentCase{"   ", "EOF while parsing a value"},
        DocumentCase{"[", "EOF while parsing a list"}, DocumentCase{"[1", "EOF while parsing a list"},
        DocumentCase{"[1,", "EOF while parsing a value"}, DocumentCase{"{", "EOF while parsing an object"},
        DocumentCase{"{\"a\"", "EOF while parsing an object"},
        DocumentCase{"{\"a\":", "EOF while parsing a value"},
        DocumentCase{"{\"a\":1", "EOF while parsing an object"}, DocumentCase{"\"abc", "EOF while parsing a string"},
        DocumentCase{"[1,]", "trailing comma"}, DocumentCase{"{\"a\":1,}", "trailing comma"},
        DocumentCase{"[,1]", "expected value"}, DocumentCase{"[1 2]", "expected `,` or `]`"},
        DocumentCase{"{\"a\":1 \"b\":2}", "expected `,` or `}`"}, DocumentCase{"{\"a\" 1}", "expected `:`"},
        DocumentCase{"{a:1}", "key must be a string"}, DocumentCase{"{'a':1}", "key must be a string"},
        DocumentCase{"{\"a\":1,2}", "key must be a string"}, DocumentCase{"['a']", "expected value"},
        DocumentCase{"// c\n1", "expected value"}, DocumentCase{"/* c */ 1", "expected value"},
        DocumentCase{"1 // c", "trailing characters"}, DocumentCase{"NaN", "expected value"},
        DocumentCase{"Infinity", "expected value"}, DocumentCase{"-Infinity", "invalid number"},
        DocumentCase{"nul", "EOF while parsing a value"}, DocumentCase{"nulL", "expected ident"},
        DocumentCase{"tru", "EOF while parsing a value"}, DocumentCase{"truth", "expected ident"},
        DocumentCase{"fals", "EOF while parsing a value"}, DocumentCase{"True", "expected value"},
        DocumentCase{"\f1", "expected value"}, DocumentCase{"\xC2\xA0" "1", "expected value"},
        // A byte-order mark is content, not white space.
        DocumentCase{"\xEF\xBB\xBF{}", "expected value"},
        // Trailing content after a complete value.
        DocumentCase{"{} x", "trailing characters"}, DocumentCase{"[] []", "trailing characters"},
        DocumentCase{"1 2", "trailing characters"}, DocumentCase{"\"a\"\"b\"", "trailing characters"},
        DocumentCase{std::string("{}\0", 3), "trailing characters"}, DocumentCase{"{} \n\t\r ", ""}));

// A value field counts only when the form matches it; in the other rows it is a filler 0 that is
// not compared.
struct NumberCase {
    std::string text;
    Number::Form form;
    std::uint64_t unsigned_value;
    std::int64_t negative_value;
};
void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.text; }

class Numbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(Numbers, FormValueAndText) {
    const NumberCase& c = GetParam();
    // One byte at a time, so that the digits are gathered across chunks, and then a size beyond
    // the length, so that the number arrives in one chunk.
    for (const std::size_t size : {std::size_t{1}, c.text.size() + 1}) {
        SlicedSource source(c.text, size);
        Tokenizer in(source);
        ASSERT_EQ(in.peek(), ValueKind::Number);
        const Number n = in.read_number();
        EXPECT_EQ(n.form, c.form) << c.text;
        // The text must come back exactly as written for every form, which is how a number too
        // large for 64 bits keeps its digits.
        EXPECT_EQ(n.text, c.text);
        if (c.form == Number::Form::Unsigned) {
            EXPECT_EQ(n.unsigned_value, c.unsigned_value) << c.text;
        }
        if (c.form == Number::Form::Negative) {
            EXPECT_EQ(n.negative_value, c.negative_value) << c.text;
        }
        in.finish();
    }
}

constexpr auto U = Number::Form::Unsigned;
constexpr auto N = Number::Form::Negative;
constexpr auto F = Number::Form::NonInteger;

// The integer forms end exactly at the 64-bit limits: 18446744073709551615 is 2^64 - 1 and still
// Unsigned, one more is NonInteger; -9223372036854775808 is -2^63 and still Negative, one less is
// NonInteger. "-0" is NonInteger too, as an integer would lose its sign. "5.0" and "5e0" are whole
// in value but not in form, and "1e999" is read although no double can hold it.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Numbers,
    ::testing::Values(NumberCase{"0", U, 0, 0}, NumberCase{"7", U, 7, 0}, NumberCase{"-1", N, 0, -1},
                      NumberCase{"18446744073709551615", U, 18446744073709551615ULL, 0},
                      NumberCase{"18446744073709551616", F, 0, 0}, NumberCase{"99999999999999999999", F, 0, 0},
                      NumberCase{"9223372036854775808", U, 9223372036854775808ULL, 0},
                      NumberCase{"-9223372036854775808", N, 0, INT64_MIN},
                      NumberCase{"-9223372036854775809", F, 0, 0}, NumberCase{"-0", F, 0, 0},
                      NumberCase{"5.0", F, 0, 0}, NumberCase{"5e0", F, 0, 0}, NumberCase{"1E+2", F, 0, 0},
                      NumberCase{"-0.25e-7", F, 0, 0}, NumberCase{"0.5", F, 0, 0}, NumberCase{"1e999", F, 0, 0}));

// A number that is complete before the odd byte leaves trailing characters: "0x10" is 0 followed
// by "x10". A zero followed by a digit is itself invalid. A missing digit depends on what comes
// next: "1." runs out of input, while "[1.]" meets a bracket and is an invalid number.
TEST(TokenizerNumbers, MalformedNumbersFail) {
    const std::vector<DocumentCase> cases = {
        {"01", "invalid number"}, {"-01", "invalid number"}, {"00", "invalid number"},
        {"+1", "expected value"}, {".5", "expected value"},   {"1.", "EOF while parsing a value"},
        {"1.e5", "invalid number"}, {"[1.]", "invalid number"}, {"1e", "EOF while parsing a value"},
        {"1e+", "EOF while parsing a value"}, {"[1e+]", "invalid number"}, {"-", "EOF while parsing a value"},
        {"- 1", "invalid number"}, {"0x10", "trailing characters"}, {"1.5.2", "trailing characters"},
        {"[01]", "invalid number"}, {"1_000", "trailing characters"},
    };
    for (const auto& c : cases) {
        const auto result = skip_document(c.text);
        ASSERT_TRUE(result.has_value()) << c.text << " was accepted";
        EXPECT_TRUE(result->starts_with(c.failure)) << c.text << " -> " << *result;
    }
}

// An empty failure means that the text must be accepted and equal decoded; otherwise decoded is
// not looked at.
struct StringCase {
    std::string json;
    std::string decoded;  // when failure is empty
    std::string failure;
};
void PrintTo(const StringCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.json); }

class Strings : public ::testing::TestWithParam<StringCase> {};

TEST_P(Strings, DecodeOrFail) {
    const StringCase& c = GetParam();
    // A size of 1 splits every escape and every UTF-8 sequence, 5 cuts within the longer ones, and
    // the last size delivers the text in one chunk.
    for (const std::size_t size : {std::size_t{1}, std::size_t{5}, c.json.size() + 1}) {
        SlicedSource source(c.json, size);
        Tokenizer in(source);
        try {
            // Copied before finish() reads on, because the result may be a view into the current
            // chunk.
            const std::string decoded(in.read_string());
            in.finish();
            EXPECT_TRUE(c.failure.empty()) << c.json << " was accepted";
            EXPECT_EQ(decoded, c.decoded) << c.json;
        } catch (const ReadFailure& failure) {
            // Needed beside the check below: every text starts with an empty string, so an
            // unexpected failure would pass that one.
            EXPECT_FALSE(c.failure.empty()) << c.json << " -> " << failure.text();
            EXPECT_TRUE(failure.text().starts_with(c.failure)) << c.json << " -> " << failure.text();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Strings,
    ::testing::Values(
        StringCase{R"("")", "", ""}, StringCase{R"("plain")", "plain", ""},
        StringCase{R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t", ""},
        StringCase{R"("\u0041\u00e4\u20AC")", "A\xC3\xA4\xE2\x82\xAC", ""},
        StringCase{R"("a\u0000b")", std::string("a\0b", 3), ""},
        // A surrogate pair of escapes is one character (U+1F6B2).
        StringCase{R"("\ud83d\udeb2")", "\xF0\x9F\x9A\xB2", ""},
        StringCase{R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF", ""},
        StringCase{"\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x9A\xB2 raw\"", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x9A\xB2 raw", ""},
        StringCase{"\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\"", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", ""},
        // Lone surrogates fail, whichever half is missing.
        StringCase{R"("\ud83d")", "", "lone leading surrogate in hex escape"},
        StringCase{R"("\ud83dx")", "", "lone leading surrogate in hex escape"},
        StringCase{R"("\ud83d\n")", "", "lone leading surrogate in hex escape"},
        StringCase{R"("\ud83d\u0041")", "", "lone leading surrogate in hex escape"},
        StringCase{R"("\ud83d\ud83d")", "", "lone leading surrogate in hex escape"},
        StringCase{R"("\udeb2")", "", "lone leading surrogate in hex escape"},
        StringCase{R"("\udeb2\ud83d")", "", "lone leading surrogate in hex escape"},
        // Bad escapes.
        StringCase{R"("\x41")", "", "invalid escape"}, StringCase{R"("\u12G4")", "", "invalid escape"},
        StringCase{R"("\U0041")", "", "invalid escape"}, StringCase{R"("\')", "", "invalid escape"},
        StringCase{R"("\u004)", "", "EOF while parsing a string"},
        StringCase{"\"\\", "", "EOF while parsing a string"},
        // Raw control characters.
        StringCase{"\"a\nb\"", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        StringCase{"\"a\tb\"", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        StringCase{std::string("\"a\0b\"", 5), "", "control character"},
        StringCase{"\"\x1F\"", "", "control character"}, StringCase{"\"\x7F\"", "\x7F", ""},
        // Invalid UTF-8: stray continuation, overlong forms, encoded surrogates, beyond
        // U+10FFFF, bytes that never occur, truncated sequences.
        StringCase{"\"\x80\"", "", "invalid unicode code point"},
        StringCase{"\"\xC0\xAF\"", "", "invalid unicode code point"},
        StringCase{"\"\xC1\xBF\"", "", "invalid unicode code point"},
        StringCase{"\"\xE0\x80\xAF\"", "", "invalid unicode code point"},
        StringCase{"\"\xF0\x80\x80\xAF\"", "", "invalid unicode code point"},
        StringCase{"\"\xED\xA0\x80\"", "", "invalid unicode code point"},
        StringCase{"\"\xED\xBF\xBF\"", "", "invalid unicode code point"},
        StringCase{"\"\xF4\x90\x80\x80\"", "", "invalid unicode code point"},
        StringCase{"\"\xF5\x80\x80\x80\"", "", "invalid unicode code point"},
        StringCase{"\"\xFF\"", "", "invalid unicode code point"},
        StringCase{"\"\xC3\"", "", "invalid unicode code point"},
        StringCase{"\"\xE2\x82\"", "", "invalid unicode code point"},
        StringCase{"\"\xE2\x82", "", "EOF while parsing a string"},
        StringCase{"\"\xF0\x9F\x9A", "", "EOF while parsing a string"}));

// One piece placed at every position of plain texts of every length from 0 to 40, so that
// it falls before, on and after each step of the string scan (blocks of 16 and 8 bytes,
// then single bytes at the end of a chunk), with the text read whole and in pieces that
// end anywhere in it.
struct StringPiece {
    std::string json;     // as written between the quotes
    std::string decoded;  // when accepted
    const char* failure;  // the start of the failure text; empty: accepted
    int failure_column;   // where it fails, counted from the piece's first byte (1)
};

// Compares the full outcome, position included, so a fast scan step that skips a bad byte or
// miscounts a column is caught at the exact offset where it happens.
TEST(TokenizerStrings, PiecesAtEveryPositionAroundTheScanSteps) {
    const char* const kControl = "control character (\\u0000-\\u001F) found while parsing a string";
    // The two lone surrogates fail at different columns. A leading half may still be completed, so
    // it fails at byte 7, where a backslash should have followed; a trailing half is already wrong
    // at its last digit, byte 6.
    const std::vector<StringPiece> pieces = {
        // Escapes.
        {R"(\n)", "\n", "", 0}, {R"(\")", "\"", "", 0}, {R"(\\)", "\\", "", 0}, {R"(\/)", "/", "", 0},
        {R"(\u00e4)", "\xC3\xA4", "", 0}, {R"(\u0000)", std::string(1, '\0'), "", 0},
        {R"(\ud83d\udeb2)", "\xF0\x9F\x9A\xB2", "", 0},
        // Bytes at the edges of the plain range and of each UTF-8 length.
        {" ", " ", "", 0}, {"\x7F", "\x7F", "", 0}, {"\xC2\x80", "\xC2\x80", "", 0},
        {"\xC3\xA4", "\xC3\xA4", "", 0}, {"\xE2\x82\xAC", "\xE2\x82\xAC", "", 0},
        {"\xED\x9F\xBF", "\xED\x9F\xBF", "", 0}, {"\xEF\xBF\xBF", "\xEF\xBF\xBF", "", 0},
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80", "", 0}, {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "", 0},
        // Control characters.
        {std::string(1, '\0'), "", kControl, 1}, {"\x01", "", kControl, 1},
        {"\x1F", "", kControl, 1}, {"\n", "", kControl, 1},
        // Invalid UTF-8: the column names the byte that cannot be.
        {"\x80", "", "invalid unicode code point", 1}, {"\xBF", "", "invalid unicode code point", 1},
        {"\xC0\xAF", "", "invalid unicode code point", 1}, {"\xF5\x80\x80\x80", "", "invalid unicode code point", 1},
        {"\xFF", "", "invalid unicode code point", 1}, {"\xE0\x9F\x80", "", "invalid unicode code point", 2},
        {"\xED\xA0\x80", "", "invalid unicode code point", 2}, {"\xF4\x90\x80\x80", "", "invalid unicode code point", 2},
        {"\xE2\x82\xC0", "", "invalid unicode code point", 3}, {"\xF0\x9F\x9A\xFF", "", "invalid unicode code point", 4},
        // Cut short by the next byte (a letter or the closing quote).
        {"\xC3", "", "invalid unicode code point", 2}, {"\xE2\x82", "", "invalid unicode code point", 3},
        {"\xF0\x9F\x9A", "", "invalid unicode code point", 4},
        // Bad escapes.
        {R"(\x)", "", "invalid escape", 2}, {R"(\u12G4)", "", "invalid escape", 5},
        {R"(\ud83d)", "", "lone leading surrogate in hex escape", 7},
        {R"(\udeb2)", "", "lone leading surrogate in hex escape", 6},
    };
    // 41 different letters, enough for the longest text of 40. As no letter repeats, a lost,
    // doubled or misplaced byte changes the result.
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNO";
    int mismatches = 0;
    // Lengths 0 to 40 with the piece before, between and after the letters give 1 + 2 + ... + 41 =
    // 861 placements of each piece.
    for (std::size_t length = 0; length <= 40; ++length) {
        const std::string plain = letters.substr(0, length);
        for (std::size_t at = 0; at <= length; ++at) {
            for (const StringPiece& piece : pieces) {
                const std::string json = "\"" + plain.substr(0, at) + piece.json + plain.substr(at) + "\"";
                const std::string expected =
                    *piece.failure ? std::string(piece.failure) + " at line 1 column " +
                                         std::to_string(1 + at + static_cast<std::size_t>(piece.failure_column))
                                   : "ok " + plain.substr(0, at) + piece.decoded + plain.substr(at);
                // Size 0 stands for the unsliced MemorySource. The sizes 8 and 16 end chunks on
                // the scan's own steps, the others end them off those steps.
                for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8},
                                               std::size_t{13}, std::size_t{16}, std::size_t{17}, std::size_t{31}}) {
                    MemorySource whole(json);
                    SlicedSource sliced(json, size);
                    // The cast gives both branches the type ByteSource, so the reference binds to
                    // one of the two sources and nothing is copied.
                    ByteSource& source = size == 0 ? static_cast<ByteSource&>(whole) : sliced;
                    std::string outcome;
                    try {
                        Tokenizer in(source);
                        // The "ok " in front keeps an accepted text from being taken for a failure
                        // text. If finish() throws afterwards, the failure replaces it.
                        outcome = "ok " + std::string(in.read_string());
                        in.finish();
                    } catch (const ReadFailure& failure) {
                        outcome = failure.text();
                    }
                    if (outcome != expected) {
                        ADD_FAILURE() << ::testing::PrintToString(json) << " in pieces of " << size << ": "
                                      << ::testing::PrintToString(outcome) << ", expected "
                                      << ::testing::PrintToString(expected);
                        // Stops after ten mismatches, since one broken scan step would otherwise
                        // report thousands.
                        if (++mismatches == 10) return;
                    }
                }
            }
        }
    }
}

// Members read with next_key and read_string in pieces of every size. A key or text that
// lies whole in a chunk is handed out as a view of it: it must stay right when white space
// before the colon makes the tokenizer fetch the next chunk.
TEST(TokenizerPull, KeysAndTextsAcrossEveryChunkEnd) {
    // Mixes what decides between a view and a decoded copy: plain and escaped texts, empty ones,
    // some longer than 16 bytes, and blanks, a tab or a line break before the colon.
    const std::string text =
        "{\"id\":\"u-1\", \"display_name\" : \"D\\u00e4mon \\\"x\\\"\",\n \"a\"\t:\"\",\"\":\"leer\","
        "\"a_key_longer_than_sixteen_bytes\"  :  \"Zeilen\\numbruch \xF0\x9F\x9A\xB2\", "
        "\"\xC3\xA4\" \n:\"\xC3\xA9\", \"k\":\"a text of more than sixteen bytes\"}";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"id", "u-1"},
        {"display_name", "D\xC3\xA4mon \"x\""},
        {"a", ""},
        {"", "leer"},
        {"a_key_longer_than_sixteen_bytes", "Zeilen\numbruch \xF0\x9F\x9A\xB2"},
        {"\xC3\xA4", "\xC3\xA9"},
        {"k", "a text of more than sixteen bytes"},
    };
    // Every size up to the full length is tried, so each offset in the text is the end of the
    // first chunk once.
    for (std::size_t size = 1; size <= text.size(); ++size) {
        SlicedSource source(text, size);
        Tokenizer in(source);
        in.begin_object();
        std::vector<std::pair<std::string, std::string>> members;
        std::string_view key;
        while (in.next_key(key)) {
            // The key is copied before its value is read, because reading on may fetch a new chunk
            // and leave the view behind.
            std::string name(key);
            members.emplace_back(std::move(name), in.read_string());
        }
        in.finish();
        EXPECT_EQ(members, expected) << "pieces of " << size;
    }
}

// The tokenizer reports a repeated name each time it occurs and keeps the input order; judging
// duplicates is left to the caller. Each value has to be consumed, here with skip_value(), before
// the next key is asked for.
TEST(TokenizerPull, ObjectMembersInInputOrderWithRepeatedNames) {
    MemorySource source(R"({"b": 1, "a": {"x": [1, 2]}, "b": "two", "": null})");
    Tokenizer in(source);
    ASSERT_EQ(in.peek(), ValueKind::Object);
    in.begin_object();
    std::vector<std::string> keys;
    std::string_view key;
    while (in.next_key(key)) {
        keys.emplace_back(key);
        in.skip_value();
    }
    in.finish();
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", ""}));
}

// Walks one element of each kind by hand. peek() names the kind without consuming anything, and a
// read or skip must follow each next_element() that returned true.
TEST(TokenizerPull, KindsAndValuesOfElements) {
    MemorySource source(R"([null, true, false, "s", -3, [], {}])");
    Tokenizer in(source);
    in.begin_array();
    ASSERT_TRUE(in.next_element());
    EXPECT_EQ(in.peek(), ValueKind::Null);
    in.read_null();
    ASSERT_TRUE(in.next_element());
    EXPECT_EQ(in.peek(), ValueKind::Boolean);
    EXPECT_TRUE(in.read_bool());
    ASSERT_TRUE(in.next_element());
    EXPECT_FALSE(in.read_bool());
    ASSERT_TRUE(in.next_element());
    EXPECT_EQ(in.peek(), ValueKind::String);
    EXPECT_EQ(in.read_string(), "s");
    ASSERT_TRUE(in.next_element());
    EXPECT_EQ(in.read_number().negative_value, -3);
    ASSERT_TRUE(in.next_element());
    EXPECT_EQ(in.peek(), ValueKind::Array);
    in.begin_array();
    // Returning false also consumes the closing bracket, so the next call already belongs to the
    // outer array. The empty object below works the same way with next_key().
    EXPECT_FALSE(in.next_element());
    ASSERT_TRUE(in.next_element());
    EXPECT_EQ(in.peek(), ValueKind::Object);
    in.begin_object();
    std::string_view key;
    EXPECT_FALSE(in.next_key(key));
    EXPECT_FALSE(in.next_element());
    in.finish();
}

// A record's array form read to its last field, then closed with end_array().
std::optional<std::string> read_two_then_end(std::string_view text) {
    try {
        MemorySource source(text);
        Tokenizer in(source);
        in.begin_array();
        for (int i = 0; i < 2; ++i) {
            // Tells an array with too few elements apart from a syntax failure, which arrives as
            // an exception.
            if (!in.next_element()) return "short";
            in.skip_value();
        }
        // The loop stops after two elements without asking for a third, so the closing bracket is
        // still unread and end_array() has to take it.
        in.end_array();
        in.finish();
        return std::nullopt;
    } catch (const ReadFailure& failure) {
        return failure.text();
    }
}

TEST(TokenizerPull, EndArrayAfterTheLastField) {
    EXPECT_EQ(read_two_then_end("[1, 2]"), std::nullopt);
    EXPECT_EQ(read_two_then_end("[1, 2 ]  "), std::nullopt);
    // What follows the second element picks the failure. A comma and then a bracket is a trailing
    // comma; a comma and then anything else, even the end of input, is trailing characters. Only
    // when the input ends without a comma is the list itself unfinished.
    const std::vector<DocumentCase> cases = {
        {"[1, 2,]", "trailing comma"}, {"[1, 2, \n ]", "trailing comma"}, {"[1, 2, 3]", "trailing characters"},
        {"[1, 2 3]", "trailing characters"}, {"[1, 2,", "trailing characters"}, {"[1, 2", "EOF while parsing a list"},
    };
    for (const auto& c : cases) {
        const auto result = read_two_then_end(c.text);
        ASSERT_TRUE(result.has_value()) << c.text;
        EXPECT_TRUE(result->starts_with(c.failure)) << c.text << " -> " << *result;
    }
}

// Lines and columns count from 1. In the first text the second line is two blanks, "a", a colon, a
// blank and then x, which is column 8. The carriage return belongs to the line it ends, so the
// count restarts after the line feed. At the end of input the position is that of the last byte,
// column 2 for "[1".
TEST(TokenizerPull, PositionNamesLineAndColumn) {
    EXPECT_EQ(skip_document("{\n  \"a\": x}"), "expected value at line 2 column 8");
    EXPECT_EQ(skip_document("[1]\n\n  ]"), "trailing characters at line 3 column 3");
    EXPECT_EQ(skip_document("[1,\r\n2,]"), "trailing comma at line 2 column 3");
    EXPECT_EQ(skip_document("[1"), "EOF while parsing a list at line 1 column 2");
}

TEST(TokenizerPull, FailureOfTheCallerCarriesThePosition) {
    MemorySource source("{\"id\": 5}");
    Tokenizer in(source);
    in.begin_object();
    std::string_view key;
    ASSERT_TRUE(in.next_key(key));
    try {
        // Column 6 is the colon: the brace is 1, the quoted key covers 2 to 5, and next_key() has
        // consumed the colon as well. The 5 has not been read yet.
        in.fail("duplicate field `id`");
        FAIL() << "fail() returned";
    } catch (const ReadFailure& failure) {
        EXPECT_EQ(failure.text(), "duplicate field `id` at line 1 column 6");
    }
}

// A million levels would exhaust the call stack if skipping used a call per level. The sources are
// passed directly, so each huge text is read once and not again in five chunk sizes.
TEST(TokenizerSkip, MillionNestedArraysWithoutRecursion) {
    constexpr int kDepth = 1'000'000;
    std::string text(kDepth, '[');
    text.append(kDepth, ']');
    MemorySource whole(text);
    EXPECT_EQ(skip_document(whole), std::nullopt);

    std::string unclosed(kDepth, '[');
    MemorySource open(unclosed);
    const auto result = skip_document(open);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->starts_with("EOF while parsing a list")) << *result;

    // Depth is still validated: one bracket of the wrong kind deep inside fails.
    std::string mixed(kDepth, '[');
    // After 999,999 closing brackets just the outermost array is open, and the brace is checked
    // against that one. The nesting must therefore be remembered down to the first level.
    mixed.append(kDepth - 1, ']');
    mixed += '}';
    MemorySource wrong(mixed);
    const auto bad = skip_document(wrong);
    ASSERT_TRUE(bad.has_value());
    EXPECT_TRUE(bad->starts_with("expected `,` or `]`")) << *bad;
}

// Even levels are objects and odd ones arrays, and the second loop counts down so that the closers
// mirror the openers. With an even number of levels the innermost is an array, which may be empty;
// an innermost object would lack the value for its key.
TEST(TokenizerSkip, DeepObjectsAndMixedNesting) {
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += i % 2 ? "[" : "{\"k\":";
    for (int i = 100'000 - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    MemorySource source(text);
    EXPECT_EQ(skip_document(source), std::nullopt);
}

TEST(ByteSources, MemorySourceHandsOutTheBufferOnce) {
    const std::string text = "[1,2]";
    MemorySource source(text);
    const std::string_view first = source.next_chunk();
    // The same pointer shows that the chunk is the caller's own buffer and not a copy, so the text
    // must outlive the source.
    EXPECT_EQ(first.data(), text.data());
    EXPECT_EQ(first.size(), text.size());
    // An empty chunk marks the end, and asking again must not start over. failure() then tells a
    // clean end from a broken one.
    EXPECT_TRUE(source.next_chunk().empty());
    EXPECT_TRUE(source.next_chunk().empty());
    EXPECT_EQ(source.failure(), std::nullopt);
}

TEST(ByteSources, ChunkedSourceFedFromAnotherThread) {
    const std::string text = R"({"users": [{"id": "u1", "name": "\u00e4\ud83d\udeb2"}, 123456789, -0.5e3, [true, null]]})";
    ChunkedSource source;
    std::thread producer([&] {
        // Three bytes at a time cut through keys, escapes and numbers, and the pauses let the
        // reader catch up and wait for more. substr shortens the last piece by itself.
        for (std::size_t at = 0; at < text.size(); at += 3) {
            source.push(std::string_view(text).substr(at, 3));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        source.finish();
    });
    std::vector<std::string> seen;
    {
        Tokenizer in(source);
        in.begin_object();
        std::string_view key;
        ASSERT_TRUE(in.next_key(key));
        EXPECT_EQ(key, "users");
        in.begin_array();
        ASSERT_TRUE(in.next_element());
        in.begin_object();
        while (in.next_key(key)) {
            seen.emplace_back(key);
            seen.emplace_back(in.read_string());
        }
        ASSERT_TRUE(in.next_element());
        EXPECT_EQ(in.read_number().unsigned_value, 123456789u);
        ASSERT_TRUE(in.next_element());
        EXPECT_EQ(in.read_number().text, "-0.5e3");
        ASSERT_TRUE(in.next_element());
        in.skip_value();
        // These two calls close the array and then the object; finish() can accept the end only
        // after both.
        EXPECT_FALSE(in.next_element());
        EXPECT_FALSE(in.next_key(key));
        in.finish();
    }
    producer.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"id", "u1", "name", "\xC3\xA4\xF0\x9F\x9A\xB2"}));
    EXPECT_EQ(source.failure(), std::nullopt);
}

TEST(ByteSources, FailingSourceFailsTheReadWithItsReason) {
    // Ended early in the middle of a value: the source's reason, not a syntax text.
    {
        ChunkedSource source;
        source.push("[1, 2");
        source.fail("connection reset");
        const auto result = skip_document(source);
        ASSERT_TRUE(result.has_value());
        // The five bytes pushed before the failure are still read, which puts the position at the
        // 2 in column 5.
        EXPECT_EQ(*result, "connection reset at line 1 column 5");
    }
    // Failed after a complete value: finish() still reads to the end and sees it.
    {
        ChunkedSource source;
        source.push("[1, 2] ");
        source.fail("timed out");
        const auto result = skip_document(source);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->starts_with("timed out at line 1")) << *result;
    }
    // Failing from another thread wakes a blocked reader.
    {
        ChunkedSource source;
        std::thread producer([&] {
            source.push("{\"a\":");
            // Gives the reader time to use up the first piece and block before the failure
            // arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            source.fail("timed out");
        });
        const auto result = skip_document(source);
        // Joined before the first ASSERT, because returning from the test with a running thread
        // object would end the whole program.
        producer.join();
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->starts_with("timed out")) << *result;
    }
}

TEST(ByteSources, ChunkedSourceCleanEndStaysClean) {
    ChunkedSource source;
    source.push("");  // not taken for the end
    source.push("[]");
    source.finish();
    // The stream has already ended cleanly, so this later failure must change nothing, neither the
    // read nor failure().
    source.fail("late");
    EXPECT_EQ(skip_document(source), std::nullopt);
    EXPECT_EQ(source.failure(), std::nullopt);
}

}  // namespace
}  // namespace halvic::json
