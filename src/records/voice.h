// HalvicVoiceParticipant, one user in a voice room, and the voice room table (room id to
// participants); their readers and how the realtime voice events change the table.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_io.h"

namespace halvic {

struct HalvicVoiceParticipant {
    std::string user_id;
    std::string username;
    std::string display_name;
    std::optional<std::string> avatar_url;
    std::optional<std::string> banner_color;
    bool muted = false;
    bool deafened = false;
    bool speaking = false;
    std::optional<bool> native_audio;

    bool operator==(const HalvicVoiceParticipant&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicVoiceParticipant);
}

// Room id (a voice channel's or a conversation's id) to its participants in the
// service's order. A room may be present with no participants.
using VoiceRooms = std::map<std::string, std::vector<HalvicVoiceParticipant>>;

// Readers
Result<VoiceRooms, ReadError> read_voice_rooms_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicVoiceParticipant>, ReadError> read_voice_participant_list_from_value(const json::Value& value);

std::optional<std::size_t> match_voice_participant_field(std::string_view key);

// The one state the voice room view shows: deafened, then muted, then speaking.
enum class VoiceState { Deafened, Muted, Speaking, Connected };
VoiceState shown_voice_state(const HalvicVoiceParticipant& participant);

// The realtime events. Each changes the table all or nothing and returns whether it did.
// "hello": a "voice_rooms" object whose every room reads replaces the whole table.
bool apply_hello_voice_rooms(VoiceRooms& table, const json::Value& event);
// "voice_room_state": a string "channel_id" and readable "participants" set the room, or
// remove it when the list is empty.
bool apply_voice_room_state(VoiceRooms& table, const json::Value& event);
// "voice_speaking": string "channel_id" and "user_id" and a boolean "speaking" set the
// speaking flag of that user in that room.
bool apply_voice_speaking(VoiceRooms& table, const json::Value& event);

}  // namespace halvic
