// Requests share connections and TLS sessions: reads one after the other on a thread go
// over one connection, a change never goes out twice, and the credentials stay per
// request.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "backend/http.h"
#include "backend/message_jobs.h"
#include "backend/session_jobs.h"
#include "backend/shared_connections.h"
#include "service_fixture.h"

namespace halvic {
namespace {

using testing_support::describe;
using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::ServiceTest;
using Strings = std::vector<std::string>;

// The socket inodes this process holds open.
std::set<std::string> own_socket_inodes() {
    std::set<std::string> inodes;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return inodes;
    while (dirent* entry = readdir(dir)) {
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        const std::string text(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
    }
    closedir(dir);
    return inodes;
}

// The socket inodes of this process's established TCP connections to the port.
std::set<std::string> connections_to(int port) {
    const std::set<std::string> own = own_socket_inodes();
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    std::set<std::string> found;
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, "%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state == "01" && remote.size() >= 4 && remote.substr(remote.size() - 4) == wanted && own.count(inode)) {
            found.insert(inode);
        }
    }
    return found;
}

int port_of(const std::string& base_url) { return std::stoi(base_url.substr(base_url.rfind(':') + 1)); }

class SharedConnections : public ServiceTest {};

TEST_F(SharedConnections, ReadsOneAfterTheOtherGoOverOneConnection) {
    // On a thread of its own, as a job worker: the connections it made and still holds.
    const auto new_connections_after = [&](int reads) {
        std::size_t made = 0;
        std::thread([&] {
            const auto before = connections_to(port_of(base_url()));
            for (int i = 0; i < reads; ++i) request_bootstrap(context_, kDemoSession);
            for (const auto& inode : connections_to(port_of(base_url()))) made += before.count(inode) == 0;
        }).join();
        return made;
    };
    EXPECT_EQ(new_connections_after(6), 1u);
    EXPECT_EQ(drain().size(), 6u);
    // Each still carried its own credentials, and only its own.
    request_bootstrap(context_, std::nullopt);
    drain();
    const auto all = requests();
    ASSERT_EQ(all.size(), 7u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(all[i].header("Authorization"), "Bearer " + kDemoSession);
    EXPECT_FALSE(all[6].header("Authorization").has_value());

    // Without sharing each request closes its connection when it is done.
    set_connection_sharing(false);
    EXPECT_EQ(new_connections_after(3), 0u);
    set_connection_sharing(true);
    EXPECT_EQ(drain().size(), 3u);
}

// The transfers of a thread take turns with its easy handles: a request still goes out
// with only what it sets itself, whatever the one before set (method, body, headers).
TEST_F(SharedConnections, EachRequestOfAThreadStartsFromNothingTheOneBeforeSet) {
    std::thread([&] {
        request_save_profile(context_, "Demo", "online", "", "", kDemoSession, kDemoCsrf);
        request_bootstrap(context_, kDemoSession);
        request_bootstrap(context_, std::nullopt);
    }).join();
    drain();
    const auto all = requests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].method, "PATCH");
    EXPECT_EQ(all[0].header("Content-Type"), "application/json");
    EXPECT_EQ(all[0].header("X-CSRF-Token"), kDemoCsrf);
    for (std::size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].method, "GET");
        EXPECT_EQ(all[i].path, "/api/bootstrap");
        EXPECT_EQ(all[i].body.value_or("(not kept)"), "");
        EXPECT_FALSE(all[i].header("Content-Type").has_value());
        EXPECT_FALSE(all[i].header("X-CSRF-Token").has_value());
    }
    EXPECT_EQ(all[1].header("Authorization"), "Bearer " + kDemoSession);
    EXPECT_FALSE(all[2].header("Authorization").has_value());
}

TEST_F(SharedConnections, AChangeIsNeverSentTwiceWhenItsConnectionBreaks) {
    request_bootstrap(context_, kDemoSession);  // leaves a connection to reuse
    drain();
    control("POST", "/_control/fault", R"({"kind":"close","path":"/api/channels/c-allgemein/messages","method":"POST"})");
    request_send_message(context_, "c-allgemein", "Nur einmal", {}, std::nullopt, kDemoSession, kDemoCsrf);
    EXPECT_EQ(describe(drain()), (Strings{"Notice: Server nicht erreichbar."}));
    std::size_t posts = 0;
    for (const auto& r : requests()) posts += r.method == "POST";
    EXPECT_EQ(posts, 1u);
}

}  // namespace
}  // namespace halvic
