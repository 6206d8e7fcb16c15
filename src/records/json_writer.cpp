/*
 * Streams JSON text into a caller-owned string, call by call, without building a tree. Values and
 * keys all pass through before_value(), which places commas and, in pretty style, line breaks. It
 * works from a stack holding one flag per open container and a separate flag set by key(). Callers
 * must close containers in the order opened and follow each key with exactly one value.
 */
#include "records/json_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "records/hex.h"

namespace halvic::records {

// Copies plain bytes in runs, with plain_from marking the first byte not yet copied. For a"b the
// quote at index 1 flushes a, writes the escape and moves plain_from to 2; the last append adds b.
void append_json_string(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // taken for control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            out += "\\u00";
            append_hex(out, &c, 1);
        }
    }
    out.append(text.data() + plain_from, text.size() - plain_from);
    out.push_back('"');
}

void JsonWriter::newline_indent(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * 2, ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // A top-level value has no container, so it gets neither comma nor line break.
    if (has_items_.empty()) return;
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
    if (style_ == Style::Pretty) newline_indent(has_items_.size());
}

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    has_items_.push_back(false);
}

void JsonWriter::end_object() {
    // The flag must be read before the pop. Afterwards the stack size is the outer depth, which
    // aligns the bracket with its opening line; an empty object stays {}.
    const bool had = has_items_.back();
    has_items_.pop_back();
    if (had && style_ == Style::Pretty) newline_indent(has_items_.size());
    out_.push_back('}');
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    has_items_.push_back(false);
}

void JsonWriter::end_array() {
    const bool had = has_items_.back();
    has_items_.pop_back();
    if (had && style_ == Style::Pretty) newline_indent(has_items_.size());
    out_.push_back(']');
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += style_ == Style::Pretty ? ": " : ":";
    // Set after before_value(), which would otherwise clear it and leave the value with a comma of
    // its own.
    after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::unsigned_integer(std::uint64_t value) {
    before_value();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void JsonWriter::signed_integer(std::int64_t value) {
    before_value();
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void JsonWriter::value(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::null:
    case T::discarded: null(); return;
    case T::boolean: boolean(v.get<bool>()); return;
    case T::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); return;
    case T::number_integer: signed_integer(v.get<std::int64_t>()); return;
    case T::number_float: {
        before_value();
        const double d = v.get<double>();
        // JSON has no infinity or NaN. A parsed 1e999 overflows to infinity and so comes out as
        // null.
        if (!std::isfinite(d)) {
            out_ += "null";
            return;
        }
        // The shortest text that reads back as the same double fits in 32 bytes, and 1.0 is
        // written as 1.
        char digits[32];
        auto end = std::to_chars(digits, digits + sizeof digits, d).ptr;
        out_.append(digits, end);
        return;
    }
    case T::string: string(v.get_ref<const std::string&>()); return;
    case T::binary: null(); return;
    case T::array:
        begin_array();
        // Recurses once per nesting level, so stack use grows with the depth of the tree.
        for (const auto& element : v) value(element);
        end_array();
        return;
    case T::object:
        begin_object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        end_object();
        return;
    }
}

std::string write_compact(const nlohmann::json& value) {
    std::string out;
    JsonWriter writer(out, JsonWriter::Style::Compact);
    writer.value(value);
    return out;
}

}  // namespace halvic::records
