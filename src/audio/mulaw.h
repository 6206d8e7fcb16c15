// G.711 mu-law, the usual form with bias 132: one byte per 16-bit sample on the wire.
// Inline: the capture thread encodes 16000 samples a second.
#pragma once

#include <bit>
#include <cstdint>

namespace halvic {

namespace mulaw_detail {
inline constexpr int kBias = 132;
inline constexpr int kClip = 32635;
}  // namespace mulaw_detail

// The magnitude (32768 for -32768) limited to 32635, plus 132; the exponent from the
// highest set bit among bits 7 to 14, the mantissa the 4 bits below it; the sign bit
// for negative samples; the complement is sent. The all-zero code is kept.
constexpr std::uint8_t mulaw_encode(std::int16_t sample) {
    const bool negative = sample < 0;
    int magnitude = negative ? -static_cast<int>(sample) : sample;
    if (magnitude > mulaw_detail::kClip) magnitude = mulaw_detail::kClip;
    magnitude += mulaw_detail::kBias;  // 132 to 32767: bits 7 to 14 hold the exponent
    const int exponent = std::bit_width(static_cast<unsigned>(magnitude) >> 7) - 1;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    const int code = (negative ? 0x80 : 0x00) | (exponent << 4) | mantissa;
    return static_cast<std::uint8_t>(~code);
}

constexpr std::int16_t mulaw_decode(std::uint8_t code) {
    const int value = static_cast<std::uint8_t>(~code);
    const int exponent = (value >> 4) & 0x07;
    const int t = (((value & 0x0F) << 3) + mulaw_detail::kBias) << exponent;
    return static_cast<std::int16_t>((value & 0x80) ? mulaw_detail::kBias - t : t - mulaw_detail::kBias);
}

}  // namespace halvic
