#include "app/cached_servers.h"

#include <memory>
#include <unordered_map>
#include <utility>

namespace halvic {

void CachedServers::changed(std::string_view server_id) { changed_.emplace(server_id); }

SharedServers CachedServers::adopt(SharedServers copies, const std::vector<HalvicServer>& servers) {
    bool matching = copies.size() == servers.size();
    for (std::size_t i = 0; matching && i < servers.size(); ++i) matching = copies[i] && copies[i]->id == servers[i].id;
    // With nothing held, the next write copies every server.
    if (!matching) copies.clear();
    changed_.clear();
    return std::exchange(held_, std::move(copies));
}

SharedServers CachedServers::take(const std::vector<HalvicServer>& servers, SharedServers& previous) {
    // The held copies by id; an id held twice is copied anew, as its copies cannot be told
    // apart by id.
    std::unordered_map<std::string_view, const std::shared_ptr<const HalvicServer>*> unchanged;
    unchanged.reserve(held_.size());
    std::set<std::string_view> repeated;
    for (const auto& copy : held_) {
        if (!unchanged.emplace(copy->id, &copy).second) repeated.insert(copy->id);
    }
    for (std::string_view id : repeated) unchanged.erase(id);
    for (const std::string& id : changed_) unchanged.erase(id);
    SharedServers copies;
    copies.reserve(servers.size());
    for (const HalvicServer& server : servers) {
        const auto it = unchanged.find(server.id);
        if (it == unchanged.end()) {
            copies.push_back(std::make_shared<const HalvicServer>(server));
        } else {
            copies.push_back(*it->second);
            unchanged.erase(it);  // a second server with this id is new since
        }
    }
    changed_.clear();
    previous = std::exchange(held_, copies);
    return copies;
}

}  // namespace halvic
