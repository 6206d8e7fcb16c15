// The composer at the bottom of the chat view: who is typing, the reply and edit bars,
// the uploaded files waiting to go, and the input row (attach, poll, draft, send).
#pragma once

#include <string>

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// "{names} schreibt..." for the users typing, in the map's order; empty when nobody is.
std::string typing_line_text(const ClientApp& app);

// The whole composer for the open channel id.
void draw_composer(ClientApp& app, const ThemePalette& palette, const std::string& channel_id);

// What Enter or "Senden" does with the draft, the edit and reply targets and the files.
void send_from_composer(ClientApp& app, const std::string& channel_id);

}  // namespace halvic
