// Views not drawn yet: each draws nothing until its own file replaces its line here.
#include "ui/views.h"

namespace halvic {

// Main area and chat view.
void draw_main_area(ClientApp&, const ThemePalette&) {}

// Inspector, friends, discovery, settings and the dialog windows.
void draw_right_inspector(ClientApp&, const ThemePalette&) {}
void draw_update_banner_frame(ClientApp&, const ThemePalette&) {}
void draw_friends_header(ClientApp&, const ThemePalette&) {}
void draw_friends_body(ClientApp&, const ThemePalette&) {}
void draw_discover_view(ClientApp&, const ThemePalette&) {}
void draw_settings_window(ClientApp&, const ThemePalette&) {}
void draw_server_window(ClientApp&, const ThemePalette&) {}
void draw_create_channel_window(ClientApp&, const ThemePalette&) {}
void draw_poll_creator_window(ClientApp&, const ThemePalette&) {}

}  // namespace halvic
