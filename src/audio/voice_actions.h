// Joining and leaving a voice room, and the playback side of the audio engine: received
// frames and cue tones into the playback queue, and stopping. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "audio/audio_engine.h"
#include "records/json_value.h"

namespace halvic {

struct ClientApp;

// Two tones, the first half of the duration at the first one.
using CueTones = std::pair<float, float>;
inline constexpr CueTones kJoinCueTones{523.25f, 659.25f};
inline constexpr std::uint32_t kJoinCueMs = 180;
inline constexpr CueTones kSignalCueTones{587.33f, 880.0f};
inline constexpr std::uint32_t kSignalCueMs = 200;
inline constexpr CueTones kCallCueTones{523.25f, 783.99f};
inline constexpr std::uint32_t kCallCueMs = 280;

inline constexpr std::uint32_t kVoiceSampleRate = 16000;
// Received audio never makes the queue longer than this (1.6 s); cues may.
inline constexpr std::size_t kMaxQueuedRemoteFrames = 40;

// The "voice_join" message for a room with the user's two flags.
json::Value voice_join_message(std::string_view channel_id, bool muted, bool deafened);

// Enters the room: clears a ringing call, copies the flags into the engine, starts the
// audio when it is not running, plays the join cue and queues "voice_join". The caller
// sets the view.
void join_voice(ClientApp& app, std::string channel_id);
// Leaves the joined room ("voice_leave", audio stopped); does nothing outside a room.
void leave_voice(ClientApp& app);
// Flip the user's flags and tell the service ("voice_state"), in a room or not.
// Deafening also mutes; undeafening leaves the microphone muted.
void toggle_mute(ClientApp& app);
void toggle_deafen(ClientApp& app);

// One received frame (Base64 of mu-law bytes) at `sample_rate` into the playback queue;
// dropped while deafened or when the text does not decode.
void play_remote_audio(AudioEngine& audio, std::string_view ulaw_base64, std::uint32_t sample_rate);
// A two-tone cue with a falling level; nothing while deafened.
void play_cue(AudioEngine& audio, CueTones tones, std::uint32_t duration_ms);
// Ends the audio threads and empties the playback queue.
void stop_audio(AudioEngine& audio);

}  // namespace halvic
