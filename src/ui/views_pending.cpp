// Views not drawn yet: each draws nothing until its own file replaces its line here.
#include "ui/views.h"

namespace halvic {

// Server rail and sidebar; voice room.
void draw_server_rail(ClientApp&, const ThemePalette&) {}
void draw_secondary_sidebar(ClientApp&, const ThemePalette&) {}
void draw_voice_room_view(ClientApp&, const ThemePalette&) {}
void draw_call_banner_frame(ClientApp&, const ThemePalette&) {}

// Main area and chat view.
void draw_main_area(ClientApp&, const ThemePalette&) {}

}  // namespace halvic
