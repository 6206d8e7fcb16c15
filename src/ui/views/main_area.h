// The main area between the sidebar and the inspector: the call and update banners at its
// top, then the view that app.view names (friends, discover, chat or voice room).
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The central panel's content while signed in. Lets go of the textures no loaded message
// shows, and drops the items dropped onto the window that the chat view did not take.
void draw_main_area(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
