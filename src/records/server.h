// HalvicServer, one server the signed-in user belongs to, with its channels and its
// per-channel unread and mention counters; its readers and the counter rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/channel.h"
#include "records/message.h"
#include "records/record_io.h"

namespace halvic {

// Channel id to count. No order of the entries is relied on.
using CountMap = std::map<std::string, std::uint64_t>;

struct HalvicServer {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> icon_url;
    std::optional<std::string> banner_color;
    std::optional<std::string> owner_id;
    std::optional<bool> is_public;
    std::optional<std::uint64_t> member_count;
    std::vector<HalvicCategory> categories;
    std::vector<HalvicChannel> channels;
    CountMap unread_by_channel;
    CountMap mentions_by_channel;

    bool operator==(const HalvicServer&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicServer);
}

// Readers
Result<HalvicServer, ReadError> read_server_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicServer>, ReadError> read_server_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicServer>, ReadError> read_server_list_from_bytes(json::Tokenizer& in);
Result<CountMap, ReadError> read_count_map_from_stream(json::Tokenizer& in);
Result<CountMap, ReadError> read_count_map_from_bytes(json::Tokenizer& in);

std::optional<std::size_t> match_server_field(std::string_view key);

// A server record that arrives replaces the held one with its id whole, counters
// included. An unknown server is added at the end when `add_when_new` (summary, creation,
// joining; the caller then selects it) and dropped otherwise (the channel-creation reply).
enum class ServerArrival { Replaced, Added, Dropped };
ServerArrival apply_arriving_server(std::vector<HalvicServer>& servers, HalvicServer server, bool add_when_new);
// Leaving a server removes every held record with its id; returns how many.
std::size_t remove_server(std::vector<HalvicServer>& servers, std::string_view server_id);

// A realtime new message: shown in the open view when its channel is open; otherwise,
// unless the signed-in user wrote it, counted as unread in the held server named by the
// event's string member "server_id". Counts stop at their maximum instead of wrapping.
enum class NewMessageEffect { ShowInOpenView, NotCounted, Counted };
NewMessageEffect count_new_message(std::vector<HalvicServer>& servers, const HalvicMessage& message,
                                   const json::Value& event, std::optional<std::string_view> open_channel_id,
                                   std::string_view own_user_id);

// Opening a channel that is not a voice channel sets its unread and mention counts to 0
// (entries are created) in the held server named by the channel's own "server_id".
// Returns whether a server was found.
bool reset_counters_on_open(std::vector<HalvicServer>& servers, const HalvicChannel& channel);

// The channel's unread count, 0 when the map has no entry.
std::uint64_t unread_count(const HalvicServer& server, std::string_view channel_id);
// The sum of all unread counts of a server, stopping at the maximum.
std::uint64_t unread_sum(const HalvicServer& server);
// What the channel list shows beside a channel: its unread count unless it is the
// selected channel; 0 means nothing is shown.
std::uint64_t channel_unread_badge(const HalvicServer& server, const HalvicChannel& channel,
                                   std::optional<std::string_view> selected_channel_id);
// What the server rail shows on a server's button: the unread sum unless the server is
// selected; 0 means no badge.
std::uint64_t rail_unread_badge(const HalvicServer& server, bool selected);

}  // namespace halvic
