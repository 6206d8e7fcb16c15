// AudioEngine: the audio handle shared by the GUI thread and the two audio threads.
// A copy shares the same flags and queue.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace halvic {

inline constexpr std::size_t kAudioFrameSamples = 640;  // 40 ms at 16 kHz
using AudioFrame = std::array<std::int16_t, kAudioFrameSamples>;

struct PlaybackQueue {
    std::mutex mutex;
    std::deque<AudioFrame> frames;
};

struct AudioEngine {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> deafened = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PlaybackQueue> playback_queue = std::make_shared<PlaybackQueue>();
};

}  // namespace halvic
