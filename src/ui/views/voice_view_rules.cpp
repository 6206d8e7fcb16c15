#include "ui/views/voice_view_rules.h"

#include "app/actions.h"

namespace halvic {

std::string_view voice_room_title(const ClientApp& app, const std::string& room_id) {
    if (room_id.empty()) return "Sprachraum";
    if (const HalvicServer* server = find_selected_server(app)) {
        for (const HalvicChannel& channel : server->channels)
            if (channel.id == room_id) return channel.name;
    }
    for (const HalvicDm& dm : app.dms)
        if (dm.id == room_id) return dm.name;
    return "Sprachraum";
}

VoiceJoinButton voice_join_button(const ClientApp& app, const std::string& room_id) {
    return app.voice_channel_id && *app.voice_channel_id == room_id ? VoiceJoinButton::Leave : VoiceJoinButton::Join;
}

std::string_view participant_state_text(const HalvicVoiceParticipant& participant) {
    if (participant.deafened) return "Audio aus";
    if (participant.muted) return "Stumm";
    if (participant.speaking) return "Spricht";
    return "Verbunden";
}

CellOutline participant_cell_outline(const HalvicVoiceParticipant& participant) {
    return participant.speaking ? CellOutline{2.0f, true} : CellOutline{1.0f, false};
}

Rgba call_banner_fill(Rgba accent, Rgba below) {
    // The toolkit blends unmultiplied colours, which cannot show a faded colour brighter than
    // its own alpha allows; the area below is known, so the banner is filled with the result.
    return over(faded_premultiplied(accent, 0.22f), below);
}

}  // namespace halvic
