// A strict RFC 8259 pull tokenizer over a ByteSource. Values are pulled one at a time;
// objects and arrays are walked member by member in input order, so repeated member
// names are seen. Every failure throws ReadFailure with a text that ends in
// " at line L column C"; the record readers turn it into a ReadError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_source.h"
#include "records/read_error.h"

namespace halvic::json {

enum class ValueKind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

// A number as written. Integers that fit in 64 bits are Unsigned (>= 0) or Negative
// (< 0); everything else is NonInteger: a fraction, an exponent, -0, or an integer
// beyond the 64-bit ranges.
struct Number {
    enum class Form : std::uint8_t { Unsigned, Negative, NonInteger };
    Form form = Form::Unsigned;
    std::uint64_t unsigned_value = 0;  // Form::Unsigned
    std::int64_t negative_value = 0;   // Form::Negative
    std::string_view text;             // as written; valid until the next call
};

struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
};

class Tokenizer {
public:
    explicit Tokenizer(ByteSource& source);
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Skips white space and tells the kind of the next value without consuming it.
    // Fails at the end of input ("EOF while parsing a value") or at a byte that cannot
    // begin a value ("expected value"); a byte-order mark is not skipped.
    ValueKind peek();

    void read_null();
    bool read_bool();
    // The decoded text (escapes resolved, UTF-8 validated); valid until the next call.
    std::string_view read_string();
    Number read_number();

    // Objects: begin_object() consumes "{"; each next_key() returns true with the
    // decoded member name, valid until the next call (the value follows and must be read
    // or skipped), or false after consuming the closing "}".
    void begin_object();
    bool next_key(std::string_view& key);

    // Arrays: begin_array() consumes "["; next_element() returns true when another
    // element follows, false after consuming the closing "]".
    void begin_array();
    bool next_element();
    // The array must close now: "trailing comma" for a "," before "]", otherwise
    // "trailing characters" for any further element.
    void end_array();

    // Parses and discards one value of any depth without recursion, still validating it.
    void skip_value();

    // Only white space may follow up to the end of the input ("trailing characters").
    void finish();

    [[noreturn]] void fail(std::string_view message) const;
    // The line and column of the last byte consumed.
    Position position() const;

private:
    // Implementation state; see json_tokenizer.cpp.
    bool refill();
    int skip_white();
    [[gnu::noinline]] int skip_white_slow();
    // Consumes the opening bracket of an object or array.
    void open_container(char bracket);
    int peek_byte();
    [[noreturn]] void fail_at_next(std::string_view message);
    template <bool Store>
    std::string_view scan_string();
    template <bool Store>
    [[gnu::noinline]] std::string_view scan_long_string(const char* start);
    template <bool Store>
    void scan_utf8(unsigned char lead);
    template <bool Store>
    void scan_escape();
    unsigned read_hex4();
    void expect_literal(std::string_view rest);
    void skip_key();
    ByteSource& source_;
    const char* chunk_begin_ = nullptr;
    const char* cursor_ = nullptr;
    const char* end_ = nullptr;
    std::uint64_t chunk_offset_ = 0;  // bytes before chunk_begin_
    std::uint64_t line_ = 1;
    std::uint64_t line_start_ = 0;    // offset just after the last line feed
    std::string text_;     // the last string or key read, when it could not be a view of the chunk
    std::string number_;   // the last number's text
    // Per open container: whether the next member/element is the first one.
    std::vector<std::uint8_t> first_;
    // skip_value's own stack of open containers (reused to avoid allocations).
    std::vector<std::uint8_t> skip_stack_;
    bool at_end_ = false;
};

}  // namespace halvic::json
