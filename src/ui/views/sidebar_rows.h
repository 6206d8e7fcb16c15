// What the rail and the sidebar show, worked out apart from drawing: the unread sum of a
// server, the row texts of channels and conversations, the order in which a server's
// channels are listed under their categories, and the upper-cased category heading.
// The rows are positions into the server's own lists, so a frame copies no record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/client_app.h"
#include "records/channel.h"
#include "records/friend.h"
#include "records/server.h"

namespace halvic {

// Which rail buttons and home entries show as selected.
bool home_button_selected(const ClientApp& app);      // no server, MainView::Friends
bool discover_button_selected(const ClientApp& app);  // no server, MainView::Discover
bool server_button_selected(const ClientApp& app, const std::string& server_id);
bool friends_entry_selected(const ClientApp& app);  // MainView::Friends

// The total of every count in the server's unread map (mentions play no part).
std::uint64_t server_unread_sum(const HalvicServer& server);

// "# name" or "🔊 name", with "  • n" after it while the count is not 0 and the row is
// not the open one. Written into `out` so that a frame reuses its buffer.
void channel_row_label(const HalvicChannel& channel, std::uint64_t unread, bool selected, std::string& out);
// "name  (n)" while the count is above 0, else the name.
void dm_row_label(const HalvicDm& dm, std::string& out);

// The full Unicode upper case of a category name ("Straße" gives "STRASSE").
std::string category_heading(std::string_view name);

// One line of the channel list.
struct ChannelListRow {
    enum class Kind : std::uint8_t { Category, Channel } kind;
    std::size_t index;  // into the server's categories or channels
};

// The channel list in the server's own order: the channels without category (absent or
// empty), then each category's heading with its channels, then the channels whose
// category names none of the server's, without a heading. Nothing is sorted; positions
// play no part. `out` is cleared first and keeps its capacity.
void channel_list_rows(const HalvicServer& server, std::vector<ChannelListRow>& out);

}  // namespace halvic
