/*
 * Reads voice rooms from JSON and applies realtime events to a table of them that the caller owns.
 * Event members are looked up through two small helpers that answer null when one is absent, and
 * the apply functions finish their checks before the first write, so a refused event leaves the
 * table as it was. Participant lists inside events all go through one reader. No state is kept
 * between calls.
 */
#include "records/voice.h"

#include <algorithm>
#include <array>

#include "records/field_match.h"

namespace halvic {

namespace records {
template <>
const RecordDescription<HalvicVoiceParticipant>& description_of<HalvicVoiceParticipant>() {
    static constexpr std::array fields{
        field<&HalvicVoiceParticipant::user_id>("user_id"),
        field<&HalvicVoiceParticipant::username>("username"),
        field<&HalvicVoiceParticipant::display_name>("display_name"),
        field<&HalvicVoiceParticipant::avatar_url>("avatar_url"),
        field<&HalvicVoiceParticipant::banner_color>("banner_color"),
        field<&HalvicVoiceParticipant::muted>("muted"),
        field<&HalvicVoiceParticipant::deafened>("deafened"),
        field<&HalvicVoiceParticipant::speaking>("speaking"),
        field<&HalvicVoiceParticipant::native_audio>("native_audio"),
    };
    // Static, because the caller receives a reference that has to outlive this call.
    static constexpr RecordDescription<HalvicVoiceParticipant> description{"HalvicVoiceParticipant", fields};
    return description;
}
}  // namespace records

using ParticipantList = std::vector<HalvicVoiceParticipant>;

Result<VoiceRooms, ReadError> read_voice_rooms_from_stream(json::Tokenizer& in) {
    return records::read_at<VoiceRooms>(in);
}
Result<ParticipantList, ReadError> read_voice_participant_list_from_value(const json::Value& value) {
    return records::read_value_as<ParticipantList>(value);
}

std::optional<std::size_t> match_voice_participant_field(std::string_view key) {
    return records::match_field<HalvicVoiceParticipant>(key);
}

// The first flag that is set wins, so the order of the tests is the priority: muted and speaking
// together give Muted, and no flag at all gives Connected.
VoiceState shown_voice_state(const HalvicVoiceParticipant& participant) {
    if (participant.deafened) return VoiceState::Deafened;
    if (participant.muted) return VoiceState::Muted;
    if (participant.speaking) return VoiceState::Speaking;
    return VoiceState::Connected;
}

namespace {

// The result points into the event, so it must not be used after the event is gone. A member
// holding JSON null still gives a non-null pointer, which is why callers test the type as well.
const json::Value* member_of(const json::Value& event, const char* name) {
    if (!event.is_object()) return nullptr;
    const auto it = event.find(name);
    return it == event.end() ? nullptr : &*it;
}

const std::string* string_member(const json::Value& event, const char* name) {
    const json::Value* member = member_of(event, name);
    return member && member->is_string() ? &member->get_ref<const std::string&>() : nullptr;
}

}  // namespace

bool apply_hello_voice_rooms(VoiceRooms& table, const json::Value& event) {
    const json::Value* rooms = member_of(event, "voice_rooms");
    if (!rooms || !rooms->is_object()) return false;
    // Filled aside, so that an unreadable third room cannot leave the first two already replaced.
    // A room with an empty list is kept here, unlike in apply_voice_room_state.
    VoiceRooms fresh;
    for (auto it = rooms->begin(); it != rooms->end(); ++it) {
        auto participants = read_voice_participant_list_from_value(it.value());
        if (!participants.ok()) return false;
        fresh[it.key()] = std::move(participants).value();
    }
    table = std::move(fresh);
    return true;
}

bool apply_voice_room_state(VoiceRooms& table, const json::Value& event) {
    const std::string* channel_id = string_member(event, "channel_id");
    const json::Value* member = member_of(event, "participants");
    if (!channel_id || !member) return false;
    auto participants = read_voice_participant_list_from_value(*member);
    if (!participants.ok()) return false;
    // Erasing a room the table never had changes nothing and still counts as applied.
    if (participants->empty()) {
        table.erase(*channel_id);
    } else {
        table[*channel_id] = std::move(participants).value();
    }
    return true;
}

bool apply_voice_speaking(VoiceRooms& table, const json::Value& event) {
    const std::string* channel_id = string_member(event, "channel_id");
    const std::string* user_id = string_member(event, "user_id");
    const json::Value* speaking = member_of(event, "speaking");
    if (!channel_id || !user_id || !speaking || !speaking->is_boolean()) return false;
    // Looked up with find, since operator[] would add an empty room for an unknown id.
    const auto room = table.find(*channel_id);
    if (room == table.end()) return false;
    // Only the first participant with the id (a room listing someone twice keeps the rest).
    const auto participant = std::find_if(room->second.begin(), room->second.end(),
                                          [&](const HalvicVoiceParticipant& p) { return p.user_id == *user_id; });
    if (participant == room->second.end()) return false;
    // True means the participant was found, even if the flag already had this value.
    participant->speaking = speaking->get<bool>();
    return true;
}

}  // namespace halvic
