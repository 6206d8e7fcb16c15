// The main area's chat view: the header with the title and the inspector toggles, the
// message list, and the composer under it; the files dropped onto the window go up here.
#pragma once

#include <optional>
#include <string>

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The view for MainView::Chat: the open channel or conversation, or a placeholder.
void draw_chat_view(ClientApp& app, const ThemePalette& palette);

struct ChatTitle {
    std::string text;
    bool direct = false;  // a conversation rather than a server channel
};

// "# {name}" of the open channel in the selected server ("# Kanal" when it lacks it);
// without a selected server the conversation's name ("Direktnachricht" when unknown).
ChatTitle chat_title(const ClientApp& app, const std::string& channel_id);

// The channel or conversation the chat view shows: the open one, except a voice room of
// the selected server, which has no messages of its own (leaving a room from its view
// shows the chat view with the room still open). None: the placeholder.
std::optional<std::string> chat_channel(const ClientApp& app);

// Starts one upload per dropped item that has a path, in drop order, and takes the items.
void upload_dropped_files(ClientApp& app);

}  // namespace halvic
