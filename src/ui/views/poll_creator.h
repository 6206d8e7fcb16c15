// The window "Umfrage": a question, two to six options and single or multiple choice,
// published into the open channel or conversation.
#pragma once

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The window's content (the frame draws the window itself).
void draw_poll_creator(ClientApp& app, const ThemePalette& palette);

}  // namespace halvic
