// The server rail: home, discovery, one round button per server with its unread badge and
// its name on hover, and "+" for the server window.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The rail panel's content.
void draw_server_rail(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
