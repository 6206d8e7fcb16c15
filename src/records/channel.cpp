/*
 * Pairs the JSON keys of categories, channels and discovery entries with their members and decides
 * how a server's channels are grouped, marked and opened. The readers and matchers only name a
 * type and forward to the shared templates. group_channels and first_channel_to_open copy no
 * record: they return pointers into the spans they are given, so the caller must keep those
 * categories and channels alive and in place for as long as it uses the result.
 */
#include "records/channel.h"

#include <array>
#include <unordered_set>

#include "records/field_match.h"

namespace halvic {

namespace records {
// Static storage keeps the returned reference valid after the call. The entries follow the
// struct's member order, so a new member goes at the same place in both.
template <>
const RecordDescription<HalvicCategory>& description_of<HalvicCategory>() {
    static constexpr std::array fields{
        field<&HalvicCategory::id>("id"),
        field<&HalvicCategory::server_id>("server_id"),
        field<&HalvicCategory::name>("name"),
        field<&HalvicCategory::position>("position"),
    };
    static constexpr RecordDescription<HalvicCategory> description{"HalvicCategory", fields};
    return description;
}

template <>
const RecordDescription<HalvicChannel>& description_of<HalvicChannel>() {
    static constexpr std::array fields{
        field<&HalvicChannel::id>("id"),
        field<&HalvicChannel::server_id>("server_id"),
        field<&HalvicChannel::category_id>("category_id"),
        field<&HalvicChannel::type>("type"),
        field<&HalvicChannel::name>("name"),
        field<&HalvicChannel::topic>("topic"),
        field<&HalvicChannel::read_only>("read_only"),
        field<&HalvicChannel::position>("position"),
    };
    static constexpr RecordDescription<HalvicChannel> description{"HalvicChannel", fields};
    return description;
}

template <>
const RecordDescription<HalvicDiscoverServer>& description_of<HalvicDiscoverServer>() {
    static constexpr std::array fields{
        field<&HalvicDiscoverServer::id>("id"),
        field<&HalvicDiscoverServer::name>("name"),
        field<&HalvicDiscoverServer::description>("description"),
        field<&HalvicDiscoverServer::banner_color>("banner_color"),
        field<&HalvicDiscoverServer::member_count>("member_count"),
        field<&HalvicDiscoverServer::is_member>("is_member"),
    };
    static constexpr RecordDescription<HalvicDiscoverServer> description{"HalvicDiscoverServer", fields};
    return description;
}
}  // namespace records

using CategoryList = std::vector<HalvicCategory>;
using ChannelList = std::vector<HalvicChannel>;
using DiscoverServerList = std::vector<HalvicDiscoverServer>;

Result<CategoryList, ReadError> read_category_list_from_stream(json::Tokenizer& in) {
    return records::read_at<CategoryList>(in);
}
// Runs the same read as read_category_list_from_stream, so both accept and reject the same input.
Result<CategoryList, ReadError> read_category_list_from_bytes(json::Tokenizer& in) {
    return records::read_at<CategoryList>(in);
}
Result<HalvicChannel, ReadError> read_channel_from_stream(json::Tokenizer& in) {
    return records::read_at<HalvicChannel>(in);
}
Result<ChannelList, ReadError> read_channel_list_from_stream(json::Tokenizer& in) {
    return records::read_at<ChannelList>(in);
}
Result<ChannelList, ReadError> read_channel_list_from_bytes(json::Tokenizer& in) {
    return records::read_at<ChannelList>(in);
}
Result<DiscoverServerList, ReadError> read_discover_server_list_from_stream(json::Tokenizer& in) {
    return records::read_at<DiscoverServerList>(in);
}

std::optional<std::size_t> match_category_field(std::string_view key) {
    return records::match_field<HalvicCategory>(key);
}
std::optional<std::size_t> match_channel_field(std::string_view key) {
    return records::match_field<HalvicChannel>(key);
}

bool is_voice_channel(const HalvicChannel& channel) { return channel.type == "voice"; }

// Both results view string literals, so they stay valid without the channel.
std::string_view channel_row_prefix(const HalvicChannel& channel) {
    return is_voice_channel(channel) ? "\xF0\x9F\x94\x8A " : "# ";  // "🔊 "
}

// Goes by list order and ignores position: of "voice", "news", "text" it picks the third, of
// "voice", "news" the first.
const HalvicChannel* first_channel_to_open(std::span<const HalvicChannel> channels) {
    for (const HalvicChannel& channel : channels) {
        if (channel.type == "text") return &channel;
    }
    return channels.empty() ? nullptr : &channels.front();
}

// With categories A and B and channels 1 (no category), 2 (in B), 3 (in A) and 4 (in an unknown
// X), the groups are 1 without a header, A with 3, B with 2, and 4 without a header.
std::vector<ChannelGroup> group_channels(std::span<const HalvicCategory> categories,
                                         std::span<const HalvicChannel> channels) {
    std::vector<ChannelGroup> groups;
    // Holds views of the channels' own id strings, which stay valid because the channels are not
    // changed here.
    std::unordered_set<std::string_view> shown;
    // Records the id together with the pointer; a channel added without its id would appear again
    // in the last block.
    const auto show = [&](ChannelGroup& group, const HalvicChannel& channel) {
        group.channels.push_back(&channel);
        shown.insert(channel.id);
    };

    ChannelGroup loose;
    for (const HalvicChannel& channel : channels) {
        if (!channel.category_id || channel.category_id->empty()) show(loose, channel);
    }
    if (!loose.channels.empty()) groups.push_back(std::move(loose));

    // Each category scans the whole channel list, which keeps the channels of a group in list
    // order.
    for (const HalvicCategory& category : categories) {
        ChannelGroup group{&category, {}};
        for (const HalvicChannel& channel : channels) {
            if (channel.category_id && *channel.category_id == category.id) show(group, channel);
        }
        groups.push_back(std::move(group));
    }

    // The rest is decided by channel id: with distinct ids these are the channels whose
    // category names no category of the server.
    ChannelGroup rest;
    // The set is only read in this pass: adding to it would hide the second of two leftover
    // channels with the same id.
    for (const HalvicChannel& channel : channels) {
        if (!shown.contains(channel.id)) rest.channels.push_back(&channel);
    }
    if (!rest.channels.empty()) groups.push_back(std::move(rest));
    return groups;
}

// Only an absent count becomes 1; a given 0 is shown as 0.
std::uint64_t shown_member_count(const HalvicDiscoverServer& entry) { return entry.member_count.value_or(1); }

}  // namespace halvic
