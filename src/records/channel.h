// The channel categories and channels of a server, the entries of the public-server
// discovery list, their readers, and how the sidebar groups and opens channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_io.h"

namespace halvic {

struct HalvicCategory {
    std::string id;
    std::optional<std::string> server_id;
    std::string name;
    std::optional<std::int32_t> position;  // kept and cached, never sorted by

    bool operator==(const HalvicCategory&) const = default;
};

struct HalvicChannel {
    std::string id;
    std::optional<std::string> server_id;
    std::optional<std::string> category_id;
    std::string type;  // "text" or "voice"
    std::string name;
    std::optional<std::string> topic;
    std::optional<bool> read_only;
    std::optional<std::int32_t> position;

    bool operator==(const HalvicChannel&) const = default;
};

struct HalvicDiscoverServer {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> banner_color;
    std::optional<std::uint64_t> member_count;
    std::optional<bool> is_member;

    bool operator==(const HalvicDiscoverServer&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicCategory);
HALVIC_DESCRIBED_RECORD(HalvicChannel);
HALVIC_DESCRIBED_RECORD(HalvicDiscoverServer);
}  // namespace records

// Readers
Result<std::vector<HalvicCategory>, ReadError> read_category_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicCategory>, ReadError> read_category_list_from_bytes(json::Tokenizer& in);
Result<HalvicChannel, ReadError> read_channel_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicChannel>, ReadError> read_channel_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicChannel>, ReadError> read_channel_list_from_bytes(json::Tokenizer& in);
Result<std::vector<HalvicDiscoverServer>, ReadError> read_discover_server_list_from_stream(json::Tokenizer& in);

std::optional<std::size_t> match_category_field(std::string_view key);
std::optional<std::size_t> match_channel_field(std::string_view key);

// Only the exact type "voice" is a voice room; every other type behaves as a text channel.
bool is_voice_channel(const HalvicChannel& channel);
// The sidebar row's prefix: "🔊 " for a voice channel, "# " otherwise.
std::string_view channel_row_prefix(const HalvicChannel& channel);

// The channel opened when a server is selected: the first of type exactly "text", else
// the first channel whatever its type, else none.
const HalvicChannel* first_channel_to_open(std::span<const HalvicChannel> channels);

// One block of the channel list: a category's header (none for the headerless blocks)
// and the channels under it, in list order.
struct ChannelGroup {
    const HalvicCategory* category = nullptr;
    std::vector<const HalvicChannel*> channels;
};
// The channel list of a server: the channels without a category (absent or empty
// category id) first, then each category in list order with its channels (also when it
// has none), then every channel not shown yet. Headerless blocks are left out when empty.
std::vector<ChannelGroup> group_channels(std::span<const HalvicCategory> categories,
                                         std::span<const HalvicChannel> channels);

// The member count a discovery entry shows: 1 when the service gave none.
std::uint64_t shown_member_count(const HalvicDiscoverServer& entry);

}  // namespace halvic
