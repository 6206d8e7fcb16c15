// The voice room view (title with the join or leave button, the grid of the people in
// the room, the controls) and the banner of a ringing call.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The main area's view for MainView::Voice: the room that app.selected_channel_id names.
void draw_voice_room_view(ClientApp& app, const ThemePalette& palette);

// The banner at the top of the main area while a call rings (nothing without one).
void draw_call_banner_frame(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
