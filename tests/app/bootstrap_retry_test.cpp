// A stored session that could not be resumed because the service was out of reach: the
// bootstrap is tried again with a growing pause, and the window is woken for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "app/create_app.h"
#include "app_fixture.h"
#include "startup_fixture.h"
#include "support/local_service.h"

namespace halvic {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;

JobResult unreachable() { return JobResult::BootstrapDone{fail_with("Server nicht erreichbar."), true}; }

class BootstrapRetry : public AppTest {
protected:
    BootstrapRetry() {
        app_.prefs.session_token = "session-1";
        app_.signed_in = true;  // the cached workspace is shown
        app_.loading = false;
    }
    std::vector<JobRequest> bootstraps() {
        std::vector<JobRequest> out;
        for (const JobRequest& r : starter_->requests) {
            if (r.is<JobRequest::Bootstrap>()) out.push_back(r);
        }
        return out;
    }
    void frame() { drain_job_results(app_); }
};

TEST_F(BootstrapRetry, TheStoredSessionIsTriedAgainWithAPauseThatDoublesUpToAMinute) {
    const std::vector<std::chrono::milliseconds> pauses{2500ms, 5000ms, 10000ms, 20000ms, 40000ms, 60000ms, 60000ms};
    for (std::size_t i = 0; i < pauses.size(); ++i) {
        SCOPED_TRACE(i);
        starter_->requests.clear();
        deliver(unreachable());
        ASSERT_EQ(next_expiry(app_), now_ + pauses[i]) << "the idle window wakes for the attempt";
        advance(pauses[i] - 1ms);
        frame();
        EXPECT_TRUE(bootstraps().empty());
        advance(1ms);
        frame();
        EXPECT_EQ(bootstraps(), (std::vector<JobRequest>{JobRequest::Bootstrap{"session-1"}}));
        EXPECT_EQ(next_expiry(app_), std::nullopt);
    }
    EXPECT_TRUE(app_.signed_in);
}

TEST_F(BootstrapRetry, AnAnswerOfTheServiceEndsTheRetriesAndTheNextLossStartsAgainShort) {
    deliver(unreachable());
    advance(2500ms);
    frame();
    deliver(unreachable());  // the next pause is 5 s
    // The service answers, if only with a refusal of its own: nothing more is tried.
    deliver(JobResult::BootstrapDone{fail_with("Wartung bis 12 Uhr.")});
    EXPECT_EQ(next_expiry(app_), std::nullopt);
    starter_->requests.clear();
    advance(1h);
    frame();
    EXPECT_TRUE(bootstraps().empty());

    deliver(unreachable());
    EXPECT_EQ(next_expiry(app_), now_ + 2500ms);
}

TEST_F(BootstrapRetry, NothingIsTriedWithoutAStoredSession) {
    // Nothing stored at the start: the sign-in card stays; the user signs in anew.
    app_.prefs.session_token.reset();
    app_.signed_in = false;
    deliver(unreachable());
    EXPECT_EQ(next_expiry(app_), std::nullopt);

    // Signed out while a retry is due: it is dropped.
    app_.prefs.session_token = "session-1";
    deliver(unreachable());
    app_.prefs.session_token.reset();
    advance(2500ms);
    frame();
    EXPECT_TRUE(bootstraps().empty());
}

TEST_F(BootstrapRetry, ASignInReplacesTheRetry) {
    deliver(unreachable());
    deliver(JobResult::LoggedIn{"session-2", std::string("csrf-2")});
    EXPECT_EQ(bootstraps(), (std::vector<JobRequest>{JobRequest::Bootstrap{"session-2"}}));
    EXPECT_EQ(next_expiry(app_), std::nullopt);
}

// The whole way: a client started while nothing listens at the service's address shows
// its cached workspace, and is signed in and connected once the service comes up there.
TEST(OfflineStart, ComesBackOnlineWhenTheServiceComesUp) {
    startup_testing::IsolatedFolders folders;
    save_prefs(LocalPrefs{Theme::Graphite, "demo-session-token", "demo-csrf-token"}, folders.environment);
    std::filesystem::create_directories(folders.data_folder());
    testing::write_text(workspace_cache_path(folders.environment),
                        write_cached_workspace_json(startup_testing::sample_workspace()));

    // A port that nothing listens on: bound once, then closed again.
    const int port = [] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return static_cast<int>(ntohs(address.sin_port));
    }();
    AppCreationContext creation;
    creation.service = ServiceConfig{"https://127.0.0.1:" + std::to_string(port)};
    creation.environment = &folders.environment;
    auto app = create_app(creation, std::nullopt);
    Instant now = Clock::now();
    app->now = [&now] { return now; };
    EXPECT_TRUE(app->signed_in);

    // Drains frames until the predicate holds or the time-out passes.
    const auto frames_until = [&](auto done) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            drain_job_results(*app);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    ASSERT_TRUE(frames_until([&] { return app->bootstrap_retry_at.has_value(); }));
    EXPECT_EQ(app->bootstrap_retry_at, now + 2500ms);
    EXPECT_TRUE(app->signed_in) << "the cached workspace stays";
    EXPECT_EQ(app->servers[0].name, "Werkstatt");

    test::LocalService::Options options;
    options.extra_args = {"--port", std::to_string(port)};
    test::LocalService service(options);
    ASSERT_EQ(service.port(), port);

    now += 2500ms;
    ASSERT_TRUE(frames_until([&] { return app->realtime_connected; }));
    EXPECT_EQ(app->bootstrap_retry_at, std::nullopt);
    EXPECT_TRUE(app->signed_in);
    ASSERT_TRUE(app->user.has_value());
    EXPECT_EQ(app->user->id, "u-demo");
    EXPECT_EQ(startup_testing::requests_for(service, "/api/bootstrap").size(), 1u);
}

}  // namespace
}  // namespace halvic
