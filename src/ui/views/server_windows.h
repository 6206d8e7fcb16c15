// The windows "Server" (create a server, join one by invite) and "Kanal erstellen" (add a
// text or voice channel to the selected server).
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The two windows' contents (the frame draws the windows themselves).
void draw_server_window(ClientApp& app, const ThemePalette& palette);
void draw_create_channel_window(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
