// The capture thread's two callbacks: what it captured for the joined room goes out as
// realtime messages, and what the service was last told about speaking.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_engine.h"
#include "backend/job_context.h"

namespace halvic {

// What the two callbacks share: the realtime outbox and the engine's link, and what the
// service was last told about speaking.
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

}  // namespace halvic
