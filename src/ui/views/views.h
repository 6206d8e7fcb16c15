// The views that draw_frame places in the main layout's panels and in the dialog
// windows, and the views the main area hands its space to. Each is a plain function of
// the state and the palette of this frame.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// Panels of the main layout.
void draw_server_rail(ClientApp& app, const ThemePalette& palette);
void draw_secondary_sidebar(ClientApp& app, const ThemePalette& palette);
void draw_right_inspector(ClientApp& app, const ThemePalette& palette);
void draw_main_area(ClientApp& app, const ThemePalette& palette);

// What the main area draws besides the chat view: the banners at its top and the views
// for MainView::Friends, Discover and Voice, each in the space the main area gives it.
void draw_update_banner_frame(ClientApp& app, const ThemePalette& palette);
void draw_call_banner_frame(ClientApp& app, const ThemePalette& palette);
void draw_friends_header(ClientApp& app, const ThemePalette& palette);
void draw_friends_body(ClientApp& app, const ThemePalette& palette);
void draw_discover_view(ClientApp& app, const ThemePalette& palette);
void draw_voice_room_view(ClientApp& app, const ThemePalette& palette);

// Contents of the dialog windows (the frame draws the windows themselves).
void draw_settings_window(ClientApp& app, const ThemePalette& palette);
void draw_server_window(ClientApp& app, const ThemePalette& palette);
void draw_create_channel_window(ClientApp& app, const ThemePalette& palette);
void draw_poll_creator(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
