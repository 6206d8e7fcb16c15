// The big cached workspace of the window benchmarks: 200 servers with 50 channels each.
#pragma once

#include <string>

#include "platform/local_store.h"
#include "records/workspace.h"

namespace halvic::bench {

// Builds the same sample workspace on every call: one user and a list of servers, each with three
// categories and its channels. Ids come from the loop counters, so they are unique and tie the
// records together, as in server "s7", category "s7-k1" and channel "s7-c4". The result is
// returned by value, and the caller decides where to store it.
constexpr int kServers = 200;
constexpr int kChannelsPerServer = 50;

inline CachedWorkspace large_workspace() {
    CachedWorkspace workspace;
    workspace.user.id = "u-self";
    workspace.user.username = "anna";
    workspace.user.display_name = "Anna Berg";
    for (int s = 0; s < kServers; ++s) {
        HalvicServer server;
        server.id = "s" + std::to_string(s);
        server.name = "Server Nummer " + std::to_string(s);
        server.banner_color = "#3366cc";
        for (int k = 0; k < 3; ++k) {
            HalvicCategory category;
            category.id = server.id + "-k" + std::to_string(k);
            category.name = "Kategorie " + std::to_string(k);
            server.categories.push_back(category);
        }
        for (int c = 0; c < kChannelsPerServer; ++c) {
            HalvicChannel channel;
            channel.id = server.id + "-c" + std::to_string(c);
            channel.server_id = server.id;
            // The categories must be filled first, as this indexes them: channel 4 goes to index
            // 1, "-k1".
            channel.category_id = server.categories[c % 3].id;
            // Channels 9, 19, 29, 39 and 49 are voice, so each server has 5 voice and 45 text
            // channels.
            channel.type = c % 10 == 9 ? "voice" : "text";
            channel.name = "kanal-" + std::to_string(c);
            channel.topic = "Worum es in diesem Kanal geht";
            // Counts run 0, 1, 2, 3 and start again; a zero still gets its own map entry.
            server.unread_by_channel[channel.id] = static_cast<std::uint64_t>(c % 4);
            server.channels.push_back(channel);
        }
        workspace.servers.push_back(server);
    }
    return workspace;
}

// A stored session (Graphite) with the big workspace in the cache of the data folder.
inline void store_session_with_large_workspace() {
    save_prefs(LocalPrefs{Theme::Graphite, "bench-token", "bench-csrf"});
    const CachedWorkspace workspace = large_workspace();
    save_workspace_cache(workspace.user, workspace.servers, {}, {});
}

// The local test service's demo account (tests/service/README.md): its ready session, and
// the big workspace as its own, so that the user matches the one the service's realtime
// greeting names.
constexpr const char* kDemoSessionToken = "demo-session-token";
constexpr const char* kDemoCsrfToken = "demo-csrf-token";

inline CachedWorkspace large_demo_workspace() {
    CachedWorkspace workspace = large_workspace();
    workspace.user = HalvicUser{};
    workspace.user.id = "u-demo";
    workspace.user.username = "demo";
    workspace.user.display_name = "Demo";
    return workspace;
}

inline void store_demo_session_with_large_workspace() {
    save_prefs(LocalPrefs{Theme::Graphite, kDemoSessionToken, kDemoCsrfToken});
    const CachedWorkspace workspace = large_demo_workspace();
    save_workspace_cache(workspace.user, workspace.servers, {}, {});
}

}  // namespace halvic::bench
