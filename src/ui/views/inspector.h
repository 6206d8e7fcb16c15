// The right inspector: the members of the selected server, the pinned messages of the
// open channel, or a search field with the messages found.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The inspector panel's content for app.inspector (nothing for InspectorMode::None).
void draw_right_inspector(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
