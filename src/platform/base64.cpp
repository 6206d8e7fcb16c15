#include "platform/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <openssl/evp.h>

namespace halvic {

namespace {

// The alphabet, for decoding.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int kNotInAlphabet = -1;

constexpr std::array<int, 256> make_decode_table() {
    std::array<int, 256> table{};
    for (auto& entry : table) entry = kNotInAlphabet;
    for (std::size_t index = 0; index < kAlphabet.size(); ++index) {
        table[static_cast<unsigned char>(kAlphabet[index])] = static_cast<int>(index);
    }
    return table;
}

constexpr std::array<int, 256> kDecodeTable = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
    const std::size_t size = (bytes.size() + 2) / 3 * 4;
    std::string text(size + 1, '\0');  // EVP_EncodeBlock ends what it writes with a NUL
    // Its length is an int: whole groups of three bytes at a time keep the pieces joinable.
    constexpr std::size_t kPiece = std::size_t{3} << 20;
    std::size_t written = 0;
    for (std::size_t index = 0; index < bytes.size(); index += kPiece) {
        const std::size_t piece = std::min(kPiece, bytes.size() - index);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                            reinterpret_cast<const unsigned char*>(bytes.data() + index),
                                                            static_cast<int>(piece)));
    }
    text.resize(size);
    return text;
}

// Decoding stays our own: OpenSSL's EVP_DecodeBlock and EVP_DecodeUpdate skip white space,
// accept "=" fill with non-zero unused bits and do not say how much fill there was, while
// the tokens and voice frames must refuse every text but the one canonical form.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t fill = 0;
    if (!text.empty() && text.back() == '=') fill = text[text.size() - 2] == '=' ? 2 : 1;

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        bool last = index + 4 == text.size();
        std::size_t digits = last ? 4 - fill : 4;
        uint32_t group = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            int value = 0;
            if (offset < digits) {
                value = kDecodeTable[static_cast<unsigned char>(text[index + offset])];
                if (value == kNotInAlphabet) return std::nullopt;  // also "=" in the middle
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16 & 0xFF);
        if (digits >= 3) bytes += static_cast<char>(group >> 8 & 0xFF);
        if (digits == 4) bytes += static_cast<char>(group & 0xFF);
        // Bits that the fill leaves unused must be zero, so every byte string has one text.
        if (digits == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        if (digits == 3 && (group & 0xFF) != 0) return std::nullopt;
    }
    return bytes;
}

}  // namespace halvic
