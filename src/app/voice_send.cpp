#include "app/voice_send.h"

#include <mutex>
#include <utility>

#include "audio/voice_messages.h"
#include "backend/realtime.h"

namespace halvic {

void send_voice_audio(VoiceSendContext& context, std::string ulaw_base64) {
    // The link stays locked while the frame is handed over, so a room left on the GUI
    // thread gets no frame after its "voice_leave".
    std::lock_guard lock(context.link->mutex);
    if (!context.link->connected || !context.link->room) {
        context.told_join.reset();
        return;
    }
    if (context.speaking && context.told_join != context.link->join) {
        queue_realtime_message(context.jobs, voice_speaking_message(true));
        context.told_join = context.link->join;
    }
    queue_realtime_message(context.jobs, voice_audio_message(*context.link->room, std::move(ulaw_base64)));
}

void send_speaking(VoiceSendContext& context, bool speaking) {
    context.speaking = speaking;
    std::lock_guard lock(context.link->mutex);
    if (!context.link->connected) {
        context.told_join.reset();
        return;
    }
    if (speaking) {
        // Outside a room (a start not yet joined) nobody hears it; the first frame in a
        // room announces it there.
        if (!context.link->room) return;
        queue_realtime_message(context.jobs, voice_speaking_message(true));
        context.told_join = context.link->join;
        return;
    }
    // Only where it was heard starting, also just after a leave.
    if (!context.told_join) return;
    queue_realtime_message(context.jobs, voice_speaking_message(false));
    context.told_join.reset();
}

}  // namespace halvic
