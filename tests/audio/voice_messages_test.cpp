// The voice messages as the service receives them (compact, members sorted).
#include <gtest/gtest.h>

#include "audio/voice_messages.h"
#include "records/json_writer.h"

namespace halvic {
namespace {

// Builds each voice message and compares its compact JSON with the full expected text, so a
// renamed, missing, extra or reordered member fails the case.
TEST(VoiceMessages, ExactText) {
    struct Case {
        const char* name;
        json::Value value;
        const char* text;
    };
    const Case cases[] = {
        {"join", voice_join_message("c-lounge", false, true),
         R"({"channel_id":"c-lounge","deafened":true,"muted":false,"native_audio":true,"type":"voice_join"})"},
        {"leave", voice_leave_message(), R"({"type":"voice_leave"})"},
        {"flags", voice_flags_message(true, false), R"({"deafened":false,"muted":true,"type":"voice_state"})"},
        {"speaking", voice_speaking_message(false), R"({"speaking":false,"type":"voice_state"})"},
        {"audio", voice_audio_message("d-1", "f/8="), R"({"channel_id":"d-1","sr":16000,"type":"voice_audio","ulaw":"f/8="})"},
        {"cue", voice_cue_message(), R"({"cue":"Ping","type":"voice_cue"})"},
        {"a room id that needs escaping", voice_join_message("a\"\\\n\u00e4", true, true),
         R"({"channel_id":"a\"\\\n)" "\u00e4" R"(","deafened":true,"muted":true,"native_audio":true,"type":"voice_join"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(records::write_compact(c.value), c.text);
    }
}

}  // namespace
}  // namespace halvic
