/*
 * Turns the cached workspace into JSON text and back, both directions resting on the generic
 * record functions. The single-record writers append to a buffer the caller supplies, while the
 * whole-workspace writer returns a string of its own. Sharing between threads is served
 * separately, by copying the servers.
 */
#include "records/workspace.h"

#include <array>

namespace halvic {

namespace records {
template <>
const RecordDescription<CachedWorkspace>& description_of<CachedWorkspace>() {
    // Each entry ties a JSON key to its member, and every one is marked Required.
    static constexpr std::array fields{
        field<&CachedWorkspace::user>("user", {FieldKind::Required}),
        field<&CachedWorkspace::servers>("servers", {FieldKind::Required}),
        field<&CachedWorkspace::dms>("dms", {FieldKind::Required}),
        field<&CachedWorkspace::friends>("friends", {FieldKind::Required}),
    };
    static constexpr RecordDescription<CachedWorkspace> description{"CachedWorkspace", fields};
    return description;
}
}  // namespace records

Result<CachedWorkspace, ReadError> read_cached_workspace_from_bytes(std::string_view bytes) {
    return records::read_document<CachedWorkspace>(bytes);
}

// Each server gets its own allocation, in the input's order, so later edits to the input vector
// don't reach the copies. An empty input gives an empty result.
SharedServers share_copies(const std::vector<HalvicServer>& servers) {
    SharedServers copies;
    copies.reserve(servers.size());
    for (const HalvicServer& server : servers) copies.push_back(std::make_shared<const HalvicServer>(server));
    return copies;
}

std::string write_cached_workspace_json(const CachedWorkspace& workspace) {
    std::string out;
    records::append_json(out, workspace);
    return out;
}

// These keep no state, so one buffer can collect several records, with any separators between them
// left to the caller.
void write_user_json(const HalvicUser& user, std::string& out) { records::append_json(out, user); }
void write_server_json(const HalvicServer& server, std::string& out) { records::append_json(out, server); }
void write_category_json(const HalvicCategory& category, std::string& out) { records::append_json(out, category); }
void write_channel_json(const HalvicChannel& channel, std::string& out) { records::append_json(out, channel); }
void write_dm_json(const HalvicDm& dm, std::string& out) { records::append_json(out, dm); }
void write_friend_json(const HalvicFriend& friend_entry, std::string& out) { records::append_json(out, friend_entry); }

}  // namespace halvic
