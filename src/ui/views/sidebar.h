// The secondary sidebar: the header with the server's name and menu, the channel list of
// the selected server (or, at home, the friends entry and the conversations), and the
// voice and user pods at the bottom.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The sidebar panel's content.
void draw_secondary_sidebar(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
