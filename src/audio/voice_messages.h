// The voice messages of the realtime protocol, as JSON values built from plain values
// (written compact with sorted members, as every outgoing message is).
#pragma once

#include <string>
#include <string_view>

#include "records/json_value.h"

namespace halvic {

json::Value voice_join_message(std::string_view channel_id, bool muted, bool deafened);
json::Value voice_leave_message();
json::Value voice_flags_message(bool muted, bool deafened);
json::Value voice_speaking_message(bool speaking);
// One captured frame for the room, sent at the engine's rate.
json::Value voice_audio_message(std::string_view channel_id, std::string ulaw_base64);
// The "Signalton senden" button of the voice controls.
json::Value voice_cue_message();

}  // namespace halvic
