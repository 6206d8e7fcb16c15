// AudioEngine: the audio handle shared by the GUI thread and the two audio threads.
// A copy shares the same flags, queue, devices and link.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio_device.h"

namespace halvic {

// The one rate of the engine: captured, played and sent.
inline constexpr std::uint32_t kVoiceSampleRate = 16000;
inline constexpr std::size_t kAudioFrameSamples = kDevicePeriodSamples;  // 40 ms at 16 kHz
using AudioFrame = std::array<std::int16_t, kAudioFrameSamples>;

struct PlaybackQueue {
    std::mutex mutex;
    std::deque<AudioFrame> frames;
};

// One start of the two audio threads. Each start has its own stop token, so threads of
// an earlier start end even when the engine has been started again meanwhile, and a
// count of its threads that have not ended yet (the next start waits for them to let go
// of the devices).
struct AudioRun {
    std::atomic<bool> go{true};
    std::atomic<int> threads{0};
};

// The current start, if any; touched by the GUI thread only.
struct AudioRunSlot {
    std::shared_ptr<AudioRun> current;
};

// Where captured audio may go, read by the capture thread for every frame: the room
// joined at that moment (none outside a room), which join that was (each one counts,
// also of the same room again and the one sent after a reconnect: the service starts
// the room afresh) and whether the realtime connection is up.
struct VoiceLink {
    std::mutex mutex;
    std::optional<std::string> room;
    std::uint64_t join = 0;
    bool connected = false;
};

// Starts the body on a new detached thread; false when the system refuses the thread
// (the body then never runs).
using ThreadStarter = std::function<bool(std::function<void()>)>;
bool start_detached_thread(std::function<void()> body);

struct AudioEngine {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> muted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> deafened = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PlaybackQueue> playback_queue = std::make_shared<PlaybackQueue>();

    std::shared_ptr<AudioDevices> devices = system_audio_devices();
    std::shared_ptr<AudioRunSlot> run = std::make_shared<AudioRunSlot>();
    std::shared_ptr<VoiceLink> link = std::make_shared<VoiceLink>();
    // Audio threads of every start that have not ended yet.
    std::shared_ptr<std::atomic<int>> live_threads = std::make_shared<std::atomic<int>>(0);
    // How the audio threads are started (tests refuse them).
    ThreadStarter start_thread = start_detached_thread;
};

}  // namespace halvic
