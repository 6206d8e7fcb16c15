/*
 * Lowers and compares text byte by byte through the header's single-character lowercase_ascii, so
 * the bytes of UTF-8 sequences pass through unchanged.
 */
#include "records/ascii_case.h"

#include <algorithm>

namespace halvic {

std::string lowercase_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lowercase_ascii(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The size test must come first: std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowercase_ascii(x) == lowercase_ascii(y);
           });
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace halvic
