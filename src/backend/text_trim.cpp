/*
 * Walks the UTF-8 text once and returns a view, without copying, from the first to the last
 * character that is not Unicode white space.
 */
#include "backend/text_trim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace halvic {

std::string_view trim_white_space(std::string_view text) {
    // ICU's offsets are 32-bit, so a longer text comes back untrimmed.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return text;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t first = -1;
    std::int32_t end = 0;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Malformed bytes decode to a negative value and count as content, so they are kept.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            if (first < 0) first = start;
            // The offset is already past the character: " a b " gives first 1 and end 4, hence "a
            // b".
            end = i;
        }
    }
    if (first < 0) return text.substr(0, 0);
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
}

}  // namespace halvic
