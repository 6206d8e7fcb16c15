// The views that draw_frame places in the main layout's panels and in the dialog
// windows. Each is a plain function of the state and the palette of this frame.
#pragma once

#include "app/client_app.h"
#include "ui/theme.h"

namespace halvic {

// Panels of the main layout.
void draw_server_rail(ClientApp& app, const ThemePalette& palette);
void draw_secondary_sidebar(ClientApp& app, const ThemePalette& palette);
void draw_right_inspector(ClientApp& app, const ThemePalette& palette);
void draw_main_area(ClientApp& app, const ThemePalette& palette);

// Contents of the dialog windows (the frame draws the windows themselves).
void draw_settings_window(ClientApp& app, const ThemePalette& palette);
void draw_server_window(ClientApp& app, const ThemePalette& palette);
void draw_create_channel_window(ClientApp& app, const ThemePalette& palette);
void draw_poll_creator_window(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
