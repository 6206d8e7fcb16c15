// Trimming of typed texts before they are sent: Unicode white space at both ends.
#pragma once

#include <string>
#include <string_view>

namespace halvic {

// The text without the characters of Unicode's White_Space property at either end.
// Bytes that are not valid UTF-8 count as text, never as space.
std::string_view trim_white_space(std::string_view text);

}  // namespace halvic
