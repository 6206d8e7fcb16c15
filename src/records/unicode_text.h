// UTF-8 and white space, the one home for both: decoding steps, the validity check,
// Unicode's White_Space property, trimming, blank texts and the repair of invalid bytes.
// All of it goes through ICU's UTF-8 macros and character properties.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvic {

// One decoding step: the code point that starts at `begin` (negative when the bytes there
// are not well-formed UTF-8) and the offset after it. An ill-formed sequence spans the
// longest start that could still have been valid, at least one byte; overlong forms,
// encoded surrogates and anything above U+10FFFF are ill-formed.
struct Utf8Step {
    char32_t code_point;
    bool valid;
    std::size_t end;
};

// The step at `offset`, which must be below text.size().
Utf8Step utf8_step_at(std::string_view text, std::size_t offset);

// True when every byte belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view text);

// A character with Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// The text without white space at either end. Bytes that are not valid UTF-8 count as
// text, never as space.
std::string_view trim_white_space(std::string_view text);

// Blank: empty, or made only of white space (a text with an invalid byte is not blank).
bool is_blank(std::string_view text);

// The text with each ill-formed sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

}  // namespace halvic
