// Bytes written as hexadecimal digits, two a byte, high half first: digests and random
// names in lower case, the \u escapes of JSON in lower case, percent-encoding in upper case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvic {

enum class HexLetters { lower, upper };

// Our own rather than OPENSSL_buf2hexstr, which writes upper case with ":" between bytes.
void append_hex(std::string& out, const void* bytes, std::size_t size, HexLetters letters = HexLetters::lower);

// The bytes as lower-case hexadecimal digits.
std::string hex_of(const void* bytes, std::size_t size);
inline std::string hex_of(std::string_view bytes) { return hex_of(bytes.data(), bytes.size()); }

// The value of one hexadecimal digit of either case, -1 for any other character.
inline int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace halvic
