/*
 * Holds the parts of record reading that do not depend on the record type: the readers for text,
 * flags and numbers, and the wording of failures. The codecs and the record walk in the header
 * call in here, with one overload for the tokenizer and one for parsed values. Each reader checks
 * the kind of the value before taking it. Failures leave as a thrown ReadFailure, which the
 * entry-point helpers in the header turn into a ReadError.
 */
#include "records/record_io.h"

#include <charconv>

namespace halvic::records {

void fail_value(std::string message) { throw ReadFailure(std::move(message)); }

namespace {

std::string integer_text(std::uint64_t value) {
    // 24 characters are enough for any 64-bit value: the longest texts, the largest unsigned and
    // the lowest signed, take 20. to_chars adds no terminator, so its end pointer sets the length.
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}
std::string integer_text(std::int64_t value) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string describe_number(const json::Number& n) {
    switch (n.form) {
    case json::Number::Form::Unsigned: return "integer `" + integer_text(n.unsigned_value) + "`";
    case json::Number::Form::Negative: return "integer `" + integer_text(n.negative_value) + "`";
    case json::Number::Form::NonInteger: break;
    }
    return "floating point `" + std::string(n.text) + "`";
}

std::string quoted_text(std::string_view text) {
    std::string out = "string ";
    append_json_string(out, text);
    return out;
}

[[noreturn]] void fail_invalid_type(Tokenizer& in, const std::string& found, std::string_view expected) {
    in.fail("invalid type: " + found + ", expected " + std::string(expected));
}
[[noreturn]] void fail_invalid_type(const std::string& found, std::string_view expected) {
    fail_value("invalid type: " + found + ", expected " + std::string(expected));
}

}  // namespace

// Every branch consumes the value it names, so this is called once and only on the way to a
// failure.
std::string describe_found(Tokenizer& in) {
    switch (in.peek()) {
    case json::ValueKind::Null: in.read_null(); return "null";
    case json::ValueKind::Boolean: return in.read_bool() ? "boolean `true`" : "boolean `false`";
    case json::ValueKind::Number: return describe_number(in.read_number());
    case json::ValueKind::String: return quoted_text(in.read_string());
    case json::ValueKind::Array: in.skip_value(); return "sequence";
    case json::ValueKind::Object: in.skip_value(); return "map";
    }
    return "value";
}

std::string describe_found(const Value& value) {
    using T = Value::value_t;
    switch (value.type()) {
    case T::null:
    case T::discarded: return "null";
    case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned: return "integer `" + integer_text(value.get<std::uint64_t>()) + "`";
    case T::number_integer: return "integer `" + integer_text(value.get<std::int64_t>()) + "`";
    // The text is rebuilt from the parsed number, so 1.50 is reported as 1.5; the stream overload
    // uses the number's own text instead.
    case T::number_float: return "floating point `" + value.dump() + "`";
    case T::string: return quoted_text(value.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "bytes";
    }
    return "value";
}

namespace detail {

std::string expectation_of(std::string_view type_name) { return "struct " + std::string(type_name); }

std::string length_text_of(std::string_view type_name, std::size_t fields) {
    // The explicit std::uint64_t selects one integer_text overload even where std::size_t is a
    // different type. Three fields of HalvicReplyRef give "struct HalvicReplyRef with 3 elements".
    return expectation_of(type_name) + " with " + integer_text(std::uint64_t{fields}) +
           (fields == 1 ? " element" : " elements");
}

void fail_duplicate(Tokenizer& in, std::string_view key) {
    in.fail("duplicate field `" + std::string(key) + "`");
}

void fail_missing(Tokenizer* in, std::string_view key) {
    std::string message = "missing field `" + std::string(key) + "`";
    // in is null when a parsed value is being read. With a tokenizer, fail throws here and the
    // line below is not reached.
    if (in) in->fail(message);
    fail_value(std::move(message));
}

void fail_wrong_kind(Tokenizer& in, std::string_view expectation) {
    fail_invalid_type(in, describe_found(in), expectation);
}

void fail_wrong_kind(const Value& value, std::string_view expectation) {
    fail_invalid_type(describe_found(value), expectation);
}

void fail_short_array(Tokenizer* in, std::size_t given, std::string_view type_name, std::size_t fields) {
    std::string message = "invalid length " + integer_text(std::uint64_t{given}) + ", expected " +
                          length_text_of(type_name, fields);
    if (in) in->fail(message);
    fail_value(std::move(message));
}

// Used for parsed arrays, whose size is known before any element is read; the stream walk calls
// end_array after the last field instead.
void fail_long_array(std::size_t given) {
    fail_value("invalid length " + integer_text(std::uint64_t{given}) + ", expected fewer elements in array");
}

}  // namespace detail

void read_text(Tokenizer& in, std::string& out) {
    if (in.peek() != json::ValueKind::String) detail::fail_wrong_kind(in, "a string");
    out = in.read_string();
}

void read_text(const Value& value, std::string& out) {
    if (!value.is_string()) detail::fail_wrong_kind(value, "a string");
    out = value.get_ref<const std::string&>();
}

void read_flag(Tokenizer& in, bool& out) {
    if (in.peek() != json::ValueKind::Boolean) detail::fail_wrong_kind(in, "a boolean");
    out = in.read_bool();
}

void read_flag(const Value& value, bool& out) {
    if (!value.is_boolean()) detail::fail_wrong_kind(value, "a boolean");
    out = value.get<bool>();
}

void read_count(Tokenizer& in, std::uint64_t& out, CountName name) {
    if (in.peek() != json::ValueKind::Number) detail::fail_wrong_kind(in, count_name(name));
    const json::Number n = in.read_number();
    switch (n.form) {
    case json::Number::Form::Unsigned: out = n.unsigned_value; return;
    case json::Number::Form::Negative:
        // A negative integer has the right type but a bad value: -3 gives "invalid value: integer
        // `-3`, expected usize". This call throws, so control does not run into the next case.
        in.fail("invalid value: " + describe_number(n) + ", expected " + count_name(name));
    // The number is already consumed, so it is described from n; fail_wrong_kind would look at
    // whatever follows it.
    case json::Number::Form::NonInteger: fail_invalid_type(in, describe_number(n), count_name(name));
    }
}

void read_count(const Value& value, std::uint64_t& out, CountName name) {
    // Tested first because is_number_integer is also true for unsigned values, and reading a count
    // above the signed maximum as int64 would change it.
    if (value.is_number_unsigned()) {
        out = value.get<std::uint64_t>();
        return;
    }
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        // A parsed value can hold a non-negative number in signed form, which is still a valid
        // count.
        if (v >= 0) {
            out = static_cast<std::uint64_t>(v);
            return;
        }
        fail_value("invalid value: integer `" + integer_text(v) + "`, expected " + count_name(name));
    }
    detail::fail_wrong_kind(value, count_name(name));
}

void read_signed(Tokenizer& in, std::int64_t& out, std::int64_t min, std::int64_t max, const char* name) {
    if (in.peek() != json::ValueKind::Number) detail::fail_wrong_kind(in, name);
    const json::Number n = in.read_number();
    switch (n.form) {
    case json::Number::Form::Unsigned:
        // Compared as unsigned, so a number above the int64 maximum cannot turn negative and pass.
        // This needs max to be non-negative. For i32, 2147483648 is one too large and goes to the
        // shared failure at the end.
        if (n.unsigned_value <= static_cast<std::uint64_t>(max)) {
            out = static_cast<std::int64_t>(n.unsigned_value);
            return;
        }
        break;
    case json::Number::Form::Negative:
        // Only the lower bound needs a test, since a negative number is already below max.
        if (n.negative_value >= min) {
            out = n.negative_value;
            return;
        }
        break;
    case json::Number::Form::NonInteger: fail_invalid_type(in, describe_number(n), name);
    }
    in.fail("invalid value: " + describe_number(n) + ", expected " + name);
}

void read_signed(const Value& value, std::int64_t& out, std::int64_t min, std::int64_t max, const char* name) {
    if (value.is_number_unsigned()) {
        const std::uint64_t v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(max)) {
            out = static_cast<std::int64_t>(v);
            return;
        }
        fail_value("invalid value: integer `" + integer_text(v) + "`, expected " + name);
    }
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        // Both bounds are tested because the signed form may also hold a non-negative number.
        if (v >= min && v <= max) {
            out = v;
            return;
        }
        fail_value("invalid value: integer `" + integer_text(v) + "`, expected " + name);
    }
    detail::fail_wrong_kind(value, name);
}

// The list and map codecs call these before clearing their output. A null for a plain list gives
// "invalid type: null, expected a sequence"; only an optional member takes null as none.
void fail_not_sequence(Tokenizer& in) { detail::fail_wrong_kind(in, "a sequence"); }
void fail_not_sequence(const Value& value) { detail::fail_wrong_kind(value, "a sequence"); }
void fail_not_map(Tokenizer& in) { detail::fail_wrong_kind(in, "a map"); }
void fail_not_map(const Value& value) { detail::fail_wrong_kind(value, "a map"); }

}  // namespace halvic::records
