/*
 * Splits each byte into two four-bit indexes into a digit string; hex_of reserves the exact length
 * and delegates to append_hex.
 */
#include "records/hex.h"

namespace halvic {

void append_hex(std::string& out, const void* bytes, std::size_t size, HexLetters letters) {
    const char* digits = letters == HexLetters::lower ? "0123456789abcdef" : "0123456789ABCDEF";
    // Unsigned, since a negative char would shift to a negative index.
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
}

std::string hex_of(const void* bytes, std::size_t size) {
    std::string text;
    text.reserve(size * 2);
    append_hex(text, bytes, size);
    return text;
}

}  // namespace halvic
