// The discover view: the public servers last loaded, each with an open or join button.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The main area's view for MainView::Discover.
void draw_discover_view(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
