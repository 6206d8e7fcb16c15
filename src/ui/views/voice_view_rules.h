// The decisions of the voice room view and the call banner, apart from drawing.
#pragma once

#include <string>
#include <string_view>

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The room's title: the name of the channel with that id in the selected server, else
// that of the conversation, else "Sprachraum" (also without a room). A channel of a
// server not selected gives no name.
std::string_view voice_room_title(const ClientApp& app, const std::string& room_id);

// Which of the two header buttons the room shows: "Sprachraum betreten" outside it,
// "Verbindung trennen" while in it.
enum class VoiceJoinButton { Join, Leave };
VoiceJoinButton voice_join_button(const ClientApp& app, const std::string& room_id);

// "Audio aus", "Stumm", "Spricht" or "Verbunden", the first that applies.
std::string_view participant_state_text(const HalvicVoiceParticipant& participant);

// 2 points in the success colour while speaking, else 1 point in the divider colour.
struct CellOutline {
    float width;
    bool success;
};
CellOutline participant_cell_outline(const HalvicVoiceParticipant& participant);

// The banner's fill: the accent faded to 0.22 in linear light, as it shows over the
// central area's colour `below`.
Rgba call_banner_fill(Rgba accent, Rgba below);

}  // namespace halvic
