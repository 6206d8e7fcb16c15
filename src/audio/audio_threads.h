// The two audio threads: capture (microphone to encoded frames, with the speaking
// decision) and playback (the playback queue to the output device), and the per-frame
// work of the capture thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "audio/audio_engine.h"

namespace halvic {

inline constexpr std::size_t kCaptureBuffers = 4;   // 160 ms
inline constexpr std::size_t kPlaybackBuffers = 6;  // 240 ms
inline constexpr double kSpeakingThreshold = 0.014;  // rms above this is speech
inline constexpr int kSpeakingHoldFrames = 7;        // quiet frames still sent after speech

// Mu-law encodes the 640 samples into `out` and returns their rms level (samples taken
// as fractions of 32768), in one pass.
double encode_frame(std::span<const std::int16_t, kAudioFrameSamples> samples,
                    std::span<std::uint8_t, kAudioFrameSamples> out);

// The speaking decision, frame by frame: speech starts with a frame above the threshold
// and ends with the eighth quiet frame after the last loud one.
class SpeakingDetector {
public:
    struct Step {
        bool send = false;              // the frame goes out
        std::optional<bool> speaking;   // a change to announce before it
    };
    Step on_frame(double rms);
    // A muted frame: speech ends at once; the hold counter keeps its value.
    std::optional<bool> on_muted();
    // The thread ends: speech ends.
    std::optional<bool> on_stop();

private:
    bool speaking_ = false;
    int hold_ = 0;
};

// What a capture thread calls, on its own thread.
struct CaptureCallbacks {
    std::function<void(std::string)> frame;  // Base64 of the 640 mu-law bytes
    std::function<void(bool)> speaking;
};

// What one start of the threads shares: the devices, its own run (stop token and thread
// count) and the engine's count of live threads (before opening a device, a thread waits
// briefly for those of earlier starts to end).
struct AudioThreadStart {
    std::shared_ptr<AudioDevices> devices;
    std::shared_ptr<AudioRun> run;
    std::shared_ptr<std::atomic<int>> live_threads;
};

// Thread bodies. Each returns when its run's stop token is cleared or its device fails
// to open (then at once, printing and sending nothing).
void run_capture(AudioThreadStart start, std::shared_ptr<std::atomic<bool>> muted, CaptureCallbacks callbacks);
void run_playback(AudioThreadStart start, std::shared_ptr<PlaybackQueue> queue);

// Starts both threads detached for a new run of the engine (the caller has set the
// running flag), through the engine's thread starter. False when either thread is
// refused: the run is stopped again and nothing of it sends anything.
bool start_audio_threads(AudioEngine& audio, CaptureCallbacks callbacks);
// Clears the stop token of the current run, if any.
void stop_audio_threads(AudioEngine& audio);

}  // namespace halvic
