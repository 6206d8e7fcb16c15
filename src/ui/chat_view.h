// The main area's chat view: its title rule, and the files dropped onto the window.
#pragma once

#include <string>

#include "app/client_app.h"

namespace halvic {

struct ChatTitle {
    std::string text;
    bool direct = false;  // a conversation rather than a server channel
};

// "# {name}" of the open channel in the selected server ("# Kanal" when it lacks it);
// without a selected server the conversation's name ("Direktnachricht" when unknown).
ChatTitle chat_title(const ClientApp& app, const std::string& channel_id);

// Starts one upload per dropped item that has a path, in drop order, and takes the items.
void upload_dropped_files(ClientApp& app);

}  // namespace halvic
