// The audio device layer: the default microphone and the default output in the one voice
// format (signed 16-bit PCM, one channel, 16000 samples per second), moved in periods of
// 640 samples (40 ms). Every call returns at once; the audio threads poll and sleep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace halvic {

inline constexpr std::size_t kDevicePeriodSamples = 640;
inline constexpr unsigned kDeviceSampleRate = 16000;

// An open recording device. Closing it (the destructor) drops what it still holds.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // Copies the next recorded period and returns true, or returns false at once when the
    // device has not yet recorded a whole one. Device faults are recovered from quietly.
    virtual bool read_period(std::span<std::int16_t, kDevicePeriodSamples> out) = 0;
};

// An open playback device. Closing it (the destructor) drops what it has not yet played.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Whether the device can take one more period now.
    virtual bool has_room() = 0;
    // Hands one period to the device (playback starts with the first one).
    virtual void write_period(std::span<const std::int16_t, kDevicePeriodSamples> samples) = 0;
};

// Opens the default devices; a device that cannot be opened in the format gives null.
// Nothing is ever printed.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    // `periods`: how many periods the device holds (the latency it adds).
    virtual std::unique_ptr<AudioInput> open_input(std::size_t periods) = 0;
    virtual std::unique_ptr<AudioOutput> open_output(std::size_t periods) = 0;
};

// The system's devices: ALSA's "default" PCM.
std::shared_ptr<AudioDevices> system_audio_devices();

}  // namespace halvic
