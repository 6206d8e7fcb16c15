// What the GUI thread does with the audio engine besides starting it: received frames
// and cue tones into the playback queue, the realtime link's state for the capture
// thread, and stopping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "audio/audio_engine.h"

namespace halvic {

// Two tones, the first half of the duration at the first one.
using CueTones = std::pair<float, float>;
inline constexpr CueTones kJoinCueTones{523.25f, 659.25f};
inline constexpr std::uint32_t kJoinCueMs = 180;
inline constexpr CueTones kSignalCueTones{587.33f, 880.0f};
inline constexpr std::uint32_t kSignalCueMs = 200;
inline constexpr CueTones kCallCueTones{523.25f, 783.99f};
inline constexpr std::uint32_t kCallCueMs = 280;

// Received audio never makes the queue longer than this (1.6 s); cues may.
inline constexpr std::size_t kMaxQueuedRemoteFrames = 40;

// One received frame (Base64 of mu-law bytes) at `sample_rate` into the playback queue,
// resampled to 16 kHz unless the rate is 0 or 16000; dropped while deafened or when the
// text does not decode. Only the frames the queue keeps are made, whatever the rate.
void play_remote_audio(AudioEngine& audio, std::string_view ulaw_base64, std::uint32_t sample_rate);
// A two-tone cue with a falling level; nothing while deafened.
void play_cue(AudioEngine& audio, CueTones tones, std::uint32_t duration_ms);

// The realtime connection went up or down: captured audio is queued only while it is up
// (frames held through an outage would be replayed late, and without bound).
void set_voice_link_connected(AudioEngine& audio, bool connected);
// Ends the audio threads, leaves the link's room and empties the playback queue.
void stop_audio(AudioEngine& audio);

}  // namespace halvic
