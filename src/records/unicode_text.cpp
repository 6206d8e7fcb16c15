#include "records/unicode_text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace halvic {

Utf8Step utf8_step_at(std::string_view text, std::size_t offset) {
    // One sequence is at most four bytes, so ICU sees only those: no text is too long
    // for its 32-bit offsets.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, 4));
    std::int32_t consumed = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, consumed, length, c);
    const bool valid = c >= 0;
    return {valid ? static_cast<char32_t>(c) : U'\uFFFD', valid, offset + static_cast<std::size_t>(consumed)};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = utf8_step_at(text, offset);
        if (!step.valid) return false;
        offset = step.end;
    }
    return true;
}

bool is_white_space(char32_t code_point) { return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0; }

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = utf8_step_at(text, offset);
        if (!step.valid || !is_white_space(step.code_point)) {
            if (first == text.size()) first = offset;
            end = step.end;
        }
        offset = step.end;
    }
    if (first == text.size()) return text.substr(0, 0);
    return text.substr(first, end - first);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = utf8_step_at(text, offset);
        if (step.valid) {
            out.append(text.substr(offset, step.end - offset));
        } else {
            out += "\xEF\xBF\xBD";
        }
        offset = step.end;
    }
    return out;
}

}  // namespace halvic
