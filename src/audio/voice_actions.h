// Joining and leaving a voice room, the user's two voice flags, the voice messages of
// the realtime protocol, and the playback side of the audio engine: received frames and
// cue tones into the playback queue, and stopping. GUI thread unless noted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio/audio_engine.h"
#include "backend/job_context.h"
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
inline constexpr std::string_view kAudioStartFailedText = "Audio konnte nicht gestartet werden.";
// Received audio never makes the queue longer than this (1.6 s); cues may.
inline constexpr std::size_t kMaxQueuedRemoteFrames = 40;

// The voice messages, as JSON values (written compact with sorted members).
json::Value voice_join_message(std::string_view channel_id, bool muted, bool deafened);
json::Value voice_leave_message();
json::Value voice_flags_message(bool muted, bool deafened);
json::Value voice_speaking_message(bool speaking);
json::Value voice_audio_message(std::string_view channel_id, std::string ulaw_base64);
// The "Signalton senden" button of the voice controls.
json::Value voice_cue_message();

// Enters the room: clears a ringing call, copies the flags into the engine, starts the
// audio when it is not running, plays the join cue and queues "voice_join". The caller
// sets the view. When the audio threads cannot be started the room is not entered: a
// toast says so and nothing is sent.
void join_voice(ClientApp& app, std::string channel_id);
// Leaves the joined room ("voice_leave", audio stopped); does nothing outside a room.
void leave_voice(ClientApp& app);
// Flip the user's flags and tell the service ("voice_state"), in a room or not.
// Deafening also mutes; undeafening leaves the microphone muted.
void toggle_mute(ClientApp& app);
void toggle_deafen(ClientApp& app);
// The realtime connection went up or down: captured audio is queued only while it is up
// (frames held through an outage would be replayed late, and without bound).
void set_voice_link_connected(AudioEngine& audio, bool connected);

// What the capture thread's two callbacks share: the realtime outbox and the engine's
// link, and what the service was last told about speaking.
struct VoiceSendContext {
    JobContext jobs;
    std::shared_ptr<VoiceLink> link;
    bool speaking = false;                   // as the capture thread decided last
    std::optional<std::uint64_t> told_join;  // the join whose room heard "speaking" true
};
// Capture thread: one encoded frame as "voice_audio" for the room joined now; dropped
// outside a room and while the connection is down. Announces speaking first when the
// room has not heard of it since its join (after a room switch or an outage).
void send_voice_audio(VoiceSendContext& context, std::string ulaw_base64);
// Capture thread: "voice_state" with "speaking"; dropped while the connection is down.
// Speaking starts only in a room; it ends only where it was heard starting.
void send_speaking(VoiceSendContext& context, bool speaking);

// One received frame (Base64 of mu-law bytes) at `sample_rate` into the playback queue,
// resampled to 16 kHz unless the rate is 0 or 16000; dropped while deafened or when the
// text does not decode. Only the frames the queue keeps are made, whatever the rate.
void play_remote_audio(AudioEngine& audio, std::string_view ulaw_base64, std::uint32_t sample_rate);
// A two-tone cue with a falling level; nothing while deafened.
void play_cue(AudioEngine& audio, CueTones tones, std::uint32_t duration_ms);
// Ends the audio threads, leaves the link's room and empties the playback queue.
void stop_audio(AudioEngine& audio);

}  // namespace halvic
