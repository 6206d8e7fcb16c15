// What a test reads from an engine's playback queue, and mu-law bytes that tell where
// each decoded sample came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_engine.h"

namespace halvic::testing {

inline std::size_t queued_frames(const AudioEngine& audio) {
    std::lock_guard lock(audio.playback_queue->mutex);
    return audio.playback_queue->frames.size();
}

// Every queued sample, frame after frame.
inline std::vector<std::int16_t> queued_samples(const AudioEngine& audio) {
    std::lock_guard lock(audio.playback_queue->mutex);
    std::vector<std::int16_t> out;
    for (const AudioFrame& f : audio.playback_queue->frames) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// n mu-law bytes counting up, so each decoded sample tells where it came from.
inline std::string counting_bytes(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i % 251));
    return bytes;
}

}  // namespace halvic::testing
