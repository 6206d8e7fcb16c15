// Shared pieces of the start-up and image-job tests: a private data folder and key folder
// per test (never the machine's own), a sample workspace, waiting for job results and
// reading what the local test service recorded.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/thread_channel.h"
#include "backend/job_result.h"
#include "platform/environment.h"
#include "platform/scratch_folder.h"
#include "records/ascii_case.h"
#include "records/workspace.h"
#include "support/local_service.h"

namespace halvic::startup_testing {

using halvic::testing::ScratchFolder;

// LOCALAPPDATA and the token key folder inside one scratch folder.
struct IsolatedFolders {
    ScratchFolder scratch;
    MapEnvironment environment;
    IsolatedFolders()
        : environment({{"LOCALAPPDATA", (scratch / "local").string()},
                       {"XDG_CONFIG_HOME", (scratch / "config").string()},
                       {"HOME", (scratch / "home").string()}}) {}
    std::filesystem::path data_folder() const { return scratch / "local" / "Halvic"; }
};

inline CachedWorkspace sample_workspace() {
    CachedWorkspace workspace;
    workspace.user.id = "u1";
    workspace.user.username = "anna";
    workspace.user.display_name = "Anna Berg";
    workspace.user.status = "idle";
    workspace.user.bio = "Hallo";
    HalvicServer server;
    server.id = "s1";
    server.name = "Werkstatt";
    HalvicChannel channel;
    channel.id = "c1";
    channel.type = "text";
    channel.name = "allgemein";
    server.channels.push_back(channel);
    server.unread_by_channel["c1"] = 2;
    workspace.servers.push_back(server);
    HalvicDm dm;
    dm.id = "d1";
    dm.type = "dm";
    dm.name = "Ben";
    workspace.dms.push_back(dm);
    HalvicFriend friend_entry;
    friend_entry.id = "u2";
    friend_entry.username = "ben";
    friend_entry.display_name = "Ben";
    friend_entry.relationship = "accepted";
    workspace.friends.push_back(friend_entry);
    return workspace;
}

// The next result, waiting up to the time-out.
inline std::optional<JobResult> wait_for_result(ChannelReceiver<JobResult>& results,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (auto result = results.try_receive()) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// The requests the service has recorded for one path.
inline nlohmann::json requests_for(const test::LocalService& service, const std::string& path) {
    nlohmann::json all = nlohmann::json::parse(service.control("GET", "requests"))["requests"];
    nlohmann::json matching = nlohmann::json::array();
    for (const auto& request : all) {
        if (request["path"] == path) matching.push_back(request);
    }
    return matching;
}

// The value of a recorded request's header, or none.
inline std::optional<std::string> header_of(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request["headers"]) {
        if (equals_ignoring_ascii_case(pair[0].get<std::string>(), name)) return pair[1].get<std::string>();
    }
    return std::nullopt;
}

}  // namespace halvic::startup_testing
