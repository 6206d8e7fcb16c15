// The workspace cache: the signed-in user and the server, conversation and friend lists as
// last received, read from the file's bytes and written in its compact declaration-order form.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/friend.h"
#include "records/server.h"
#include "records/user.h"

namespace halvic {

struct CachedWorkspace {
    HalvicUser user;                  // all four members are required
    std::vector<HalvicServer> servers;
    std::vector<HalvicDm> dms;
    std::vector<HalvicFriend> friends;
    bool operator==(const CachedWorkspace&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(CachedWorkspace);
}

// The whole content of the workspace cache file.
Result<CachedWorkspace, ReadError> read_cached_workspace_from_bytes(std::string_view bytes);

// The complete bytes of the workspace cache: compact, every record with all of its keys in
// declaration order, none written as null.
std::string write_cached_workspace_json(const CachedWorkspace& workspace);

// Servers that threads share read-only: copies nobody changes once made, so that the GUI
// thread and the file writer can hold the same one without copying it again.
using SharedServers = std::vector<std::shared_ptr<const HalvicServer>>;
SharedServers share_copies(const std::vector<HalvicServer>& servers);

// Append one record's compact object to the buffer.
void write_user_json(const HalvicUser& user, std::string& out);
void write_server_json(const HalvicServer& server, std::string& out);
void write_category_json(const HalvicCategory& category, std::string& out);
void write_channel_json(const HalvicChannel& channel, std::string& out);
void write_dm_json(const HalvicDm& dm, std::string& out);
void write_friend_json(const HalvicFriend& friend_entry, std::string& out);

}  // namespace halvic
