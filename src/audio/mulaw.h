// G.711 mu-law, the usual form with bias 132: one byte per 16-bit sample on the wire.
#pragma once

#include <cstdint>

namespace halvic {

std::uint8_t mulaw_encode(std::int16_t sample);
std::int16_t mulaw_decode(std::uint8_t code);

}  // namespace halvic
