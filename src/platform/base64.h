// Base64 with the standard alphabet and "=" fill (RFC 4648, section 4): the protected
// tokens of the preferences file and the audio of voice frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvic {

std::string base64_encode(std::string_view bytes);

// Strict: the length must be a multiple of four, only alphabet characters, at most two
// "=" and only at the end, and the unused bits of the last group must be zero. No white
// space is skipped. None for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace halvic
