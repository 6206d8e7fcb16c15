// JsonWriter: appends JSON to a text buffer, compact (no white space outside strings) or
// pretty (two spaces of indentation, ": " after keys). Strings escape only the quotation
// mark, the backslash and characters below U+0020; everything else is written as its
// UTF-8 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace halvic::records {

class JsonWriter {
public:
    enum class Style { Compact, Pretty };
    JsonWriter(std::string& out, Style style) : out_(out), style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);
    void string(std::string_view text);
    void boolean(bool value);
    void null();
    void unsigned_integer(std::uint64_t value);
    void signed_integer(std::int64_t value);
    // A parsed value; object members come out in ascending byte order of their names
    // (the value tree keeps them sorted), as request bodies want them.
    void value(const nlohmann::json& value);

private:
    void before_value();
    void newline_indent(std::size_t depth);
    std::string& out_;
    Style style_;
    std::vector<bool> has_items_;  // one per open container
    bool after_key_ = false;
};

// Appends text as a JSON string with the escaping above.
void append_json_string(std::string& out, std::string_view text);

// A value tree written compact, keys in ascending byte order: the request bodies.
std::string write_compact(const nlohmann::json& value);

}  // namespace halvic::records
