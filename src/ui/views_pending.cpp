// Views still to come: each draws nothing until its own file takes its line here away.
#include "ui/views.h"

namespace halvic {

void draw_server_rail(ClientApp&, const ThemePalette&) {}
void draw_secondary_sidebar(ClientApp&, const ThemePalette&) {}
void draw_right_inspector(ClientApp&, const ThemePalette&) {}
void draw_main_area(ClientApp&, const ThemePalette&) {}

void draw_settings_window(ClientApp&, const ThemePalette&) {}
void draw_server_window(ClientApp&, const ThemePalette&) {}
void draw_create_channel_window(ClientApp&, const ThemePalette&) {}
void draw_poll_creator_window(ClientApp&, const ThemePalette&) {}

}  // namespace halvic
