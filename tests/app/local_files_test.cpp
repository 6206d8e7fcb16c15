// The local files as the application core hands them to the file writer: a sign-out
// that no earlier cache write can undo, a cache that holds exactly the state however its
// servers were changed, and files handed over just before the process ends that are on
// disk after it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "app/actions.h"
#include "app/cached_servers.h"
#include "app_fixture.h"
#include "records/workspace.h"
#include "ui/process.h"

namespace halvic {
namespace {

using testing::AppTest;
using testing::read_text;

// An upper bound for the wait, so that a writer which never gets there fails the test instead of
// hanging it.
constexpr auto kDeadline = std::chrono::seconds(20);

// The test's environment, except that the file writer's thread stops in its first look at
// it until the test lets it go: the write it belongs to is then under way, and every
// later one is waiting.
class HeldEnvironment final : public Environment {
public:
    // Has to be constructed on the test's own thread, because that thread's id is what get() lets
    // through. The inner environment is held by reference and must outlive this object.
    explicit HeldEnvironment(const Environment& inner) : inner_(inner) {}

    std::optional<std::string> get(const std::string& name) const override {
        // The test's thread must not stop here: it is the one that calls release(), so a lookup of
        // its own during the sign-out would otherwise wait forever.
        if (std::this_thread::get_id() != test_thread_) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            // released_ is never set back, so lookups after the release pass straight through. The
            // predicate also covers a release that came before this wait.
            changed_.wait(lock, [this] { return released_; });
        }
        return inner_.get(name);
    }

    bool wait_until_held() {
        std::unique_lock lock(mutex_);
        // Returns false if the deadline passes. A writer that arrived before this call is noticed
        // too, since held_ stays true.
        return changed_.wait_for(lock, kDeadline, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        // Both sides wait on the same condition variable, so all waiters are woken and each checks
        // its own flag.
        changed_.notify_all();
    }

private:
    const Environment& inner_;
    const std::thread::id test_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable bool held_ = false;
    bool released_ = false;
};

class LocalFiles : public AppTest {
protected:
    std::filesystem::path cache_file() const { return workspace_cache_path(environment_); }

    // Copies the signed-in user out of app_, so sign_in() has to come first.
    BootstrapResponse authenticated_reply(std::vector<HalvicServer> servers) {
        BootstrapResponse reply;
        reply.authenticated = true;
        reply.user = *app_.user;
        reply.servers = std::move(servers);
        return reply;
    }

    // The bytes the cache must hold for the state as it is now.
    std::string cache_of_the_state() const {
        // Built from the live state at the moment of the call, so call it after the change and
        // compare it with the file only after files_written(). It needs a user in app_.
        return write_cached_workspace_json(CachedWorkspace{*app_.user, app_.servers, app_.dms, app_.friends});
    }
};

// The writer is stopped at a known point, the session is ended during that time, and only then is
// the writer let go. The cache must be gone in the end, although a write of it was started or
// queued before the sign-out.
TEST_F(LocalFiles, SignOutRemovesTheCacheWhateverWriteOfItCameBefore) {
    struct Case {
        const char* name;
        // Decides which write the writer is stopped in. With true it is the cache write itself;
        // with false a preferences write is stopped and the cache write queues behind it.
        bool cache_write_under_way;  // otherwise still waiting behind a preferences write
        std::function<void(ClientApp&)> sign_out;
    };
    const Case cases[] = {
        {"signed out, the write under way", true, [](ClientApp& app) { end_session(app); }},
        {"signed out, the write waiting", false, [](ClientApp& app) { end_session(app); }},
        {"session refused by the service, the write waiting", false,
         [](ClientApp& app) {
             // A default reply is an unauthenticated one, which ends the session by the drain
             // instead of by a call to end_session().
             app.jobs.result_sender.send(JobResult::BootstrapDone{BootstrapResponse{}});
             drain_job_results(app);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sign_in();
        app_.servers = {testing::server("s-1")};
        HeldEnvironment held(environment_);
        app_.environment = &held;
        // Has to come before the delivery below, so that this write reaches the writer first and
        // keeps it busy.
        if (!c.cache_write_under_way) save_prefs(app_);
        // Used for its side effect: loaded friends lead to a write of the cache.
        deliver(JobResult::FriendsLoaded{{}});
        // Without this wait the sign-out could run before the writer had begun, and the case would
        // not test what its name says.
        ASSERT_TRUE(held.wait_until_held());

        c.sign_out(app_);
        held.release();
        // The writer may still be using the held environment, so it has to finish before app_ is
        // pointed back and before held goes out of scope at the end of the pass.
        files_written();
        app_.environment = &environment_;
        EXPECT_FALSE(std::filesystem::exists(cache_file()));
        EXPECT_TRUE(json::Value::parse(read_text(prefs_path(environment_))).at("session_token").is_null());

        // The next session's cache is written again.
        sign_in();
        // A removal that also blocked later writes would pass the checks above, but fail here.
        deliver(JobResult::BootstrapDone{authenticated_reply({testing::server("s-2")})});
        files_written();
        EXPECT_EQ(read_text(cache_file()), cache_of_the_state());
    }
}

// Every way a server changes in place, each followed by a write of the cache: the file
// holds the whole state byte for byte, so that no change is lost to a server copy kept
// from an earlier write.
TEST_F(LocalFiles, TheCacheHoldsTheStateAfterEveryChangeOfItsServers) {
    sign_in();
    // Delivers the friends unchanged, which triggers a cache write without altering the state that
    // is compared.
    auto save = [this] { deliver(JobResult::FriendsLoaded{app_.friends}); };
    auto message_in = [this](const std::string& server_id, const std::string& channel_id) {
        event(R"({"type":"message_created","server_id":")" + server_id + R"(","message":{"id":"m-)" + channel_id +
              R"(","channel_id":")" + channel_id +
              R"(","author":{"id":"u-mara","username":"mara","display_name":"Mara"},"content":"Hallo","created_at":1}})");
    };
    HalvicServer first = testing::server("s-1", {testing::channel("c-1", "text", "s-1"), testing::channel("c-2")});
    // Gives the step that opens c-1 something to clear: five unread messages and one mention.
    first.unread_by_channel["c-1"] = 5;
    first.mentions_by_channel["c-1"] = 1;
    const std::vector<HalvicServer> joined = {first, testing::server("s-2", {testing::channel("c-3", "text", "s-2")}),
                                              testing::server("s-3")};
    // Takes the server by value, so the entries in joined stay as they are for later steps.
    auto renamed = [](HalvicServer server, const char* name) {
        server.name = name;
        return server;
    };

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on each other and cannot be reordered freely. Opening a channel, for
    // example, expects s-1 at index 0, and the reload expects s-2 at index 1, as the first
    // bootstrap put them.
    const Step steps[] = {
        {"bootstrap with the job's own copies",
         [&] { deliver(JobResult::BootstrapDone{authenticated_reply(joined), false, share_copies(joined)}); }},
        {"a message counted in a server that is not open",
         [&] {
             message_in("s-2", "c-3");
             save();
         }},
        {"the same server counted again after that write",
         [&] {
             message_in("s-2", "c-3");
             save();
         }},
        {"opening a channel clears its counts",
         [&] {
             // Index 0 is s-1 and its first channel is c-1, the one with the counts set above.
             open_channel(app_, app_.servers[0].channels[0]);
             save();
         }},
        {"a created channel replaces its server",
         [&] {
             // s-3 had no channels until now, so a copy kept from an earlier write would lack c-9
             // in the file.
             deliver(JobResult::ChannelCreated{testing::server("s-3", {testing::channel("c-9", "text", "s-3")}),
                                               std::nullopt});
             save();
         }},
        {"a known server reloaded", [&] { deliver(JobResult::ServerLoaded{renamed(app_.servers[1], "Umbenannt")}); }},
        {"a new server joined and opened",
         [&] { deliver(JobResult::ServerLoaded{testing::server("s-4", {testing::channel("c-4", "text", "s-4")})}); }},
        {"a server left", [&] { deliver(JobResult::ServerLeft{"s-1"}); }},
        {"the profile saved",
         [&] {
             // The cache holds the user as well, so a changed profile has to be written although
             // no server changed.
             HalvicUser user = *app_.user;
             user.display_name = "Neuer Name";
             deliver(JobResult::ProfileSaved{user});
         }},
        {"bootstrap without copies",
         [&] { deliver(JobResult::BootstrapDone{authenticated_reply({renamed(joined[1], "Wieder"), joined[0]})}); }},
        {"bootstrap with copies of another list",
         [&] {
             // The reply lists s-3 and s-2, but the copies are of s-1, s-2 and s-3. Taking them
             // over would write servers that are not in the state.
             deliver(JobResult::BootstrapDone{authenticated_reply({joined[2], joined[1]}), false, share_copies(joined)});
         }},
        {"two servers with one id, the first replaced",
         [&] {
             // Both entries have the id s-1, so the id alone does not tell which copy is out of
             // date.
             const std::vector<HalvicServer> twins = {renamed(joined[0], "Erster"), renamed(joined[0], "Zweiter")};
             deliver(JobResult::BootstrapDone{authenticated_reply(twins), false, share_copies(twins)});
             // Lets the write with both twins finish, so that the replacement below meets copies
             // that have already been used.
             files_written();
             deliver(JobResult::ServerLoaded{renamed(joined[0], "Dritter")});
         }},
        {"signed out and in again",
         [&] {
             end_session(app_);
             sign_in();
             // Assigns the list directly, with ids already known from the session before. Copies
             // kept across the sign-out would put that session's servers into the file.
             app_.servers = joined;
             save();
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Waits after each step, so a mismatch is reported under the step that caused it and is
        // not covered by a later write.
        files_written();
        EXPECT_EQ(read_text(cache_file()), cache_of_the_state());
    }
}

TEST(CachedServers, ACopyIsMadeOnlyOfWhatChangedSinceTheLastWrite) {
    std::vector<HalvicServer> servers = {testing::server("s-1"), testing::server("s-2"), testing::server("s-3")};
    CachedServers cached;
    SharedServers previous;
    // take() returns the shared copies for this write and fills previous with the ones it returned
    // the time before, which is why previous is empty after the first call.
    const SharedServers first = cached.take(servers, previous);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(previous.empty());

    const SharedServers unchanged = cached.take(servers, previous);
    // The elements are shared pointers, so equality here means the very same copies and not merely
    // equal content.
    EXPECT_EQ(unchanged, first) << "nothing changed: nothing copied";
    EXPECT_EQ(previous, first);

    servers[1].name = "Neu";
    // Names the edited server by its id; the copies of the other two must be handed out again as
    // they were.
    cached.changed("s-2");
    const SharedServers one_changed = cached.take(servers, previous);
    EXPECT_EQ(one_changed[0], first[0]);
    EXPECT_NE(one_changed[1], first[1]);
    EXPECT_EQ(one_changed[1]->name, "Neu");
    EXPECT_EQ(one_changed[2], first[2]);

    // Copies made elsewhere of exactly the list are taken as they are.
    const SharedServers made_elsewhere = share_copies(servers);
    cached.adopt(made_elsewhere, servers);
    EXPECT_EQ(cached.take(servers, previous), made_elsewhere);

    // Copies that do not match the list are not.
    cached.adopt(share_copies({servers[0]}), servers);
    // One copy was offered for three servers. It is refused, and the copies adopted before are not
    // used again either: all three pointers are new, while their contents equal the list.
    const SharedServers after_mismatch = cached.take(servers, previous);
    for (std::size_t i = 0; i < servers.size(); ++i) {
        EXPECT_NE(after_mismatch[i], made_elsewhere[i]);
        EXPECT_EQ(*after_mismatch[i], servers[i]);
    }
}

// The test program started again as the child below: it hands the files over and ends at
// once, as the program does when its window closes.
constexpr const char* kChildFolderVariable = "HALVIC_TEST_EXITING_CHILD_FOLDER";

// Builds 100 servers with 50 channels each, 5000 channels in all. The result has to be the same on
// every call, because the child saves it and the parent computes the expected bytes from it in
// another process.
std::vector<HalvicServer> many_servers() {
    std::vector<HalvicServer> servers;
    for (int s = 0; s < 100; ++s) {
        std::vector<HalvicChannel> channels;
        const std::string id = "s-" + std::to_string(s);
        for (int c = 0; c < 50; ++c) channels.push_back(testing::channel(id + "-c" + std::to_string(c), "text", id));
        servers.push_back(testing::server(id, std::move(channels)));
    }
    return servers;
}

// Sets both variables to places inside the folder, so that the files stay out of the user's own.
// Child and parent must both use this function to arrive at the same paths.
MapEnvironment child_environment(const std::filesystem::path& folder) {
    return MapEnvironment({{"LOCALAPPDATA", (folder / "local").string()}, {"XDG_CONFIG_HOME", (folder / "config").string()}});
}

TEST(LocalFilesAtExit, ChildHandsOverAndEnds) {
    const char* folder = std::getenv(kChildFolderVariable);
    // In an ordinary run of the whole program the variable is not set, and this test must not
    // write anything.
    if (!folder) GTEST_SKIP() << "started only as the child of the test below";
    // Declared before the application, which keeps a pointer to it, so that it is destroyed later.
    const MapEnvironment environment = child_environment(folder);
    auto app = std::make_unique<ClientApp>();
    app->environment = &environment;
    app->job_starter = std::make_shared<testing::RecordingJobStarter>();
    auto [jobs, results] = make_job_context(ServiceConfig{"https://127.0.0.1:9"});
    app->jobs = std::move(jobs);
    app->results_rx = std::move(results);
    app->user = HalvicUser{};
    app->user->id = "u-me";
    app->signed_in = true;
    app->servers = many_servers();
    app->prefs.theme = Theme::Paper;
    save_prefs(*app);
    app->jobs.result_sender.send(JobResult::FriendsLoaded{{}});
    // The drain applies the friends result and so hands over the cache write. Nothing here waits
    // for the files: they have to reach the disk through the shutdown itself.
    drain_job_results(*app);
    // What the window's loop does when it ends; the process ends right after.
    app.reset();
}

TEST(LocalFilesAtExit, FilesHandedOverJustBeforeTheEndAreOnDiskAfterIt) {
    testing::ScratchFolder scratch;
    // The child gets just these variables. The sanitiser's options are passed on, so that it runs
    // under the same settings as the parent.
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}, {kChildFolderVariable, scratch.path().string()}};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = asan;
    const pid_t child = testing::spawn_program(
        {"/proc/self/exe", "--gtest_filter=LocalFilesAtExit.ChildHandsOverAndEnds"}, env,
        (scratch / "child.out").string(), (scratch / "child.err").string());
    ASSERT_GT(child, 0);
    ASSERT_EQ(testing::wait_exit(child, std::chrono::seconds(60)), 0) << read_text(scratch / "child.err");
    // A skipped test also ends with exit code 0. Only the line saying that one test passed proves
    // that the child received the folder and did its work.
    ASSERT_NE(read_text(scratch / "child.out").find("[  PASSED  ] 1 test"), std::string::npos)
        << read_text(scratch / "child.out");

    const MapEnvironment environment = child_environment(scratch.path());
    HalvicUser user;
    user.id = "u-me";
    // Compares all bytes, so a file cut short by the end of the process would fail.
    EXPECT_EQ(read_text(workspace_cache_path(environment)),
              write_cached_workspace_json(CachedWorkspace{user, many_servers(), {}, {}}));
    EXPECT_EQ(load_prefs(environment).theme, Theme::Paper);
}

}  // namespace
}  // namespace halvic
