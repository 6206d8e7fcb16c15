/*
 * Turns 16-bit samples into 8-bit mu-law codes and back with shifts and masks alone; sample 1000
 * becomes 0xCE and comes back as 988.
 */
#include "audio/mulaw.h"

namespace halvic {

namespace {
constexpr int kBias = 132;
constexpr int kClip = 32635;
}  // namespace

std::uint8_t mulaw_encode(std::int16_t sample) {
    const bool negative = sample < 0;
    int magnitude = negative ? -static_cast<int>(sample) : sample;  // 32768 for -32768
    if (magnitude > kClip) magnitude = kClip;
    magnitude += kBias;
    int exponent = 7;
    // The bias leaves bit 7 or a higher one set, so exponent 0 needs no test.
    for (int mask = 0x4000; exponent > 0 && (magnitude & mask) == 0; mask >>= 1) --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    const int code = (negative ? 0x80 : 0x00) | (exponent << 4) | mantissa;
    return static_cast<std::uint8_t>(~code);
}

std::int16_t mulaw_decode(std::uint8_t code) {
    const int value = static_cast<std::uint8_t>(~code);
    const int exponent = (value >> 4) & 0x07;
    // The 4 within the bias of 132 puts the result in the middle of its step.
    const int t = (((value & 0x0F) << 3) + kBias) << exponent;
    return static_cast<std::int16_t>((value & 0x80) ? kBias - t : t - kBias);
}

}  // namespace halvic
