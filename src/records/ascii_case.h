// ASCII letters without regard to case, the one home for it: protocol names (schemes,
// header names, hosts), file extensions and hexadecimal digests. Only A to Z and a to z
// are letters here; every other byte stays as it is and matches only itself, whatever
// the locale (std::tolower would follow it).
#pragma once

#include <string>
#include <string_view>

namespace halvic {

constexpr char lowercase_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with A to Z lowered.
std::string lowercase_ascii(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace halvic
