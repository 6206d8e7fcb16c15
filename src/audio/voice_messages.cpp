/*
 * Builds each realtime voice message as a JSON object told apart by its "type" member, keeping no
 * state and checking no argument, so the order of sending is up to the caller.
 */
#include "audio/voice_messages.h"

#include <utility>

#include "audio/audio_engine.h"

namespace halvic {

json::Value voice_join_message(std::string_view channel_id, bool muted, bool deafened) {
    return json::Value{{"type", "voice_join"},
                       {"channel_id", std::string(channel_id)},
                       {"muted", muted},
                       {"deafened", deafened},
                       {"native_audio", true}};
}

json::Value voice_leave_message() { return json::Value{{"type", "voice_leave"}}; }

// Shares the type "voice_state" with voice_speaking_message, but carries only the two flags, so it
// says nothing about speaking.
json::Value voice_flags_message(bool muted, bool deafened) {
    return json::Value{{"type", "voice_state"}, {"muted", muted}, {"deafened", deafened}};
}

json::Value voice_speaking_message(bool speaking) {
    return json::Value{{"type", "voice_state"}, {"speaking", speaking}};
}

json::Value voice_audio_message(std::string_view channel_id, std::string ulaw_base64) {
    // "sr" is a constant, not an argument: the frame must already be encoded at that rate, since
    // nothing here resamples.
    return json::Value{{"type", "voice_audio"},
                       {"channel_id", std::string(channel_id)},
                       {"sr", kVoiceSampleRate},
                       {"ulaw", std::move(ulaw_base64)}};
}

json::Value voice_cue_message() { return json::Value{{"type", "voice_cue"}, {"cue", "Ping"}}; }

}  // namespace halvic
