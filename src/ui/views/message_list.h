// The message list of the chat view: the load-older button, one row per loaded message
// (reply line, avatar, body) with its context menu, kept fast for long channels.
//
// Row heights are measured once per message and list width and kept in an offset table;
// a frame draws only the rows that meet the visible part of the list. A row is measured
// again when its message changes in a way that can change its height (text, edit,
// attachments, reactions, poll, reply) or when an image of it loads or fails.
//
// After a new width, rows keep their old heights as guesses: those in view are measured
// at once, the others over the following frames, a little time's worth per frame.
//
// Away from its end, the list keeps the row at the top of the view where it is on screen
// when rows in front of it or above it change (an older page put in front, a picture that
// loads, a new width and the rows measured after it); at its end it stays at its end.
//
// Past the texture budget (ui/shell/texture_budget.h) the list lets go of the textures of the
// pictures farthest from the view; their sizes stay, so no row changes its height, and a
// picture back on screen is fetched again.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/client_app.h"
#include "ui/kit/theme.h"

namespace halvic {

// The quick reactions of the context menu, in menu order.
inline constexpr const char* kQuickReactions[] = {"👍", "❤️", "🔥", "😂", "✅", "👀"};

// "↳ {author}: {content}", "Antwort" for a reply without author name.
std::string reply_line_text(const HalvicReplyRef& reply);

// The menu items a message offers, in order, as their labels ("Reagieren" for the submenu).
std::vector<std::string> message_menu_items(const HalvicMessage& message, const std::string& own_user_id);

// The context menu's items for the message, drawn from message_menu_items (a separator
// before the own message's items), each acting on a click; inside the row's menu.
void draw_message_menu_items(ClientApp& app, const HalvicMessage& message, const ThemePalette& palette,
                             const std::string& channel_id, const std::string& own_user_id);

// The list in its own scroll area of that height, for the open channel id. It stays at
// its end while it is there and grows, and goes there once when ClientApp.scroll_to_bottom
// asks for it (the flag is cleared).
void draw_message_list(ClientApp& app, const ThemePalette& palette, const std::string& channel_id, float height);

// Releases the textures of images that no loaded message shows any more (the lightbox's
// picture stays while it is open).
void release_unused_textures(ClientApp& app);

// What the last drawn list did, for tests and the benchmark.
struct MessageListStats {
    std::size_t rows_measured = 0;  // in the last frame
    std::size_t rows_measured_total = 0;
    std::size_t rows_drawn = 0;     // in the last frame
    std::size_t rows_at_other_width = 0;  // still to measure at a new width, in later frames
    float content_height = 0;
};
const MessageListStats& last_message_list_stats();

}  // namespace halvic
