#include "records/server.h"

#include <algorithm>
#include <array>
#include <limits>

#include "records/field_match.h"

namespace halvic {

namespace records {
template <>
const RecordDescription<HalvicServer>& description_of<HalvicServer>() {
    static constexpr std::array fields{
        field<&HalvicServer::id>("id"),
        field<&HalvicServer::name>("name"),
        field<&HalvicServer::description>("description"),
        field<&HalvicServer::icon_url>("icon_url"),
        field<&HalvicServer::banner_color>("banner_color"),
        field<&HalvicServer::owner_id>("owner_id"),
        field<&HalvicServer::is_public>("is_public"),
        field<&HalvicServer::member_count>("member_count"),
        field<&HalvicServer::categories>("categories"),
        field<&HalvicServer::channels>("channels"),
        field<&HalvicServer::unread_by_channel>("unread_by_channel"),
        field<&HalvicServer::mentions_by_channel>("mentions_by_channel"),
    };
    static constexpr RecordDescription<HalvicServer> description{"HalvicServer", fields};
    return description;
}
}  // namespace records

using ServerList = std::vector<HalvicServer>;

Result<HalvicServer, ReadError> read_server_from_stream(json::Tokenizer& in) {
    return records::read_at<HalvicServer>(in);
}
Result<ServerList, ReadError> read_server_list_from_stream(json::Tokenizer& in) {
    return records::read_at<ServerList>(in);
}
Result<ServerList, ReadError> read_server_list_from_bytes(json::Tokenizer& in) {
    return records::read_at<ServerList>(in);
}
Result<CountMap, ReadError> read_count_map_from_stream(json::Tokenizer& in) { return records::read_at<CountMap>(in); }
Result<CountMap, ReadError> read_count_map_from_bytes(json::Tokenizer& in) { return records::read_at<CountMap>(in); }

std::optional<std::size_t> match_server_field(std::string_view key) { return records::match_field<HalvicServer>(key); }

namespace {

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();

HalvicServer* find_server(std::vector<HalvicServer>& servers, std::string_view id) {
    const auto it = std::find_if(servers.begin(), servers.end(), [&](const HalvicServer& s) { return s.id == id; });
    return it == servers.end() ? nullptr : &*it;
}

}  // namespace

ServerArrival apply_arriving_server(std::vector<HalvicServer>& servers, HalvicServer server, bool add_when_new) {
    if (HalvicServer* held = find_server(servers, server.id)) {
        *held = std::move(server);
        return ServerArrival::Replaced;
    }
    if (!add_when_new) return ServerArrival::Dropped;
    servers.push_back(std::move(server));
    return ServerArrival::Added;
}

std::size_t remove_server(std::vector<HalvicServer>& servers, std::string_view server_id) {
    return std::erase_if(servers, [&](const HalvicServer& s) { return s.id == server_id; });
}

NewMessageEffect count_new_message(std::vector<HalvicServer>& servers, const HalvicMessage& message,
                                   const json::Value& event, std::optional<std::string_view> open_channel_id,
                                   std::string_view own_user_id) {
    if (open_channel_id && message.channel_id == *open_channel_id) return NewMessageEffect::ShowInOpenView;
    if (message.author.id == own_user_id) return NewMessageEffect::NotCounted;
    if (!event.is_object()) return NewMessageEffect::NotCounted;
    const auto member = event.find("server_id");
    if (member == event.end() || !member->is_string()) return NewMessageEffect::NotCounted;
    HalvicServer* server = find_server(servers, member->get_ref<const std::string&>());
    if (!server) return NewMessageEffect::NotCounted;
    std::uint64_t& count = server->unread_by_channel[message.channel_id];
    if (count != kMaxCount) ++count;
    return NewMessageEffect::Counted;
}

bool reset_counters_on_open(std::vector<HalvicServer>& servers, const HalvicChannel& channel) {
    if (is_voice_channel(channel) || !channel.server_id) return false;
    HalvicServer* server = find_server(servers, *channel.server_id);
    if (!server) return false;
    server->unread_by_channel[channel.id] = 0;
    server->mentions_by_channel[channel.id] = 0;
    return true;
}

std::uint64_t unread_count(const HalvicServer& server, std::string_view channel_id) {
    const auto it = server.unread_by_channel.find(std::string(channel_id));
    return it == server.unread_by_channel.end() ? 0 : it->second;
}

std::uint64_t unread_sum(const HalvicServer& server) {
    std::uint64_t sum = 0;
    for (const auto& [channel, count] : server.unread_by_channel) {
        sum = count > kMaxCount - sum ? kMaxCount : sum + count;
    }
    return sum;
}

std::uint64_t channel_unread_badge(const HalvicServer& server, const HalvicChannel& channel,
                                   std::optional<std::string_view> selected_channel_id) {
    if (selected_channel_id && channel.id == *selected_channel_id) return 0;
    return unread_count(server, channel.id);
}

std::uint64_t rail_unread_badge(const HalvicServer& server, bool selected) {
    return selected ? 0 : unread_sum(server);
}

}  // namespace halvic
