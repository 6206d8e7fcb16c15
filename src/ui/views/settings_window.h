// The window "Einstellungen": theme, profile form with the presence picker, the update
// section and signing out; and the banner of a ready update at the top of the main area.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The window's content (the frame draws the window itself).
void draw_settings_window(ClientApp& app, const ThemePalette& palette);

// The banner at the top of the main area while an update is ready (nothing without one).
void draw_update_banner_frame(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
