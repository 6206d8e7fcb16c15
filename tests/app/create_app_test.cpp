// Start-up: what create_app builds from the preferences file and the workspace cache,
// and that it starts the bootstrap request, against the local test service.
#include <gtest/gtest.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "startup_fixture.h"
#include "platform/local_store.h"

namespace halvic {
namespace {

using startup_testing::IsolatedFolders;
using startup_testing::requests_for;
using startup_testing::sample_workspace;
using startup_testing::wait_for_result;
using testing::write_text;

// Fixture around one local service for the whole suite and fresh folders for each test, since
// gtest builds a new fixture object every time. The tests write their files first, then call
// start, then compare the fields of the returned app and the requests the service has logged.
class CreateApp : public ::testing::Test {
protected:
    // The service starts once for the suite; SetUp resets it before each test, and the checks for
    // exactly one bootstrap request count on that clean log.
    static void SetUpTestSuite() { service_ = new test::LocalService(); }
    static void TearDownTestSuite() {
        delete service_;
        // Cleared so that the static pointer does not dangle between two runs of the suite in one
        // process.
        service_ = nullptr;
    }
    void SetUp() override { service_->reset(); }

    // With `early`, the local files are what read_local_state read before (as the program
    // reads them while its window is created); otherwise create_app reads them itself.
    std::unique_ptr<ClientApp> start(std::optional<std::string> invite = std::nullopt,
                                     std::optional<LocalState> early = std::nullopt) {
        AppCreationContext creation;
        creation.service = ServiceConfig{service_->base_url()};
        creation.environment = &folders_.environment;
        // The callback keeps a pointer to the fixture, so an app must not outlive its test.
        // Recording the themes in a list shows both which theme was applied and how often.
        creation.apply_theme = [this](ClientApp& app) { themes_applied_.push_back(app.prefs.theme); };
        auto app = early ? create_app(creation, std::move(invite), std::move(*early))
                         : create_app(creation, std::move(invite));
        // Every start sends the bootstrap request, whose reply is one result, and the silent
        // release check, whose result may come first.
        for (;;) {
            // Results are taken straight from the channel and not drained into the app, so the
            // fields a test looks at are still those create_app set. With the replies
            // UpdateChecked, BootstrapDone the first is dropped and the second is kept. An empty
            // result ends the loop too and leaves bootstrap_ empty.
            bootstrap_ = wait_for_result(app->results_rx);
            if (!bootstrap_ || !bootstrap_->is<JobResult::UpdateChecked>()) break;
        }
        return app;
    }

    // Takes raw bytes rather than a workspace, so a test can store a damaged file as well. The
    // folder is created first because writing a file does not create its parent; a second call
    // simply finds it there.
    void store_workspace_file(const std::string& bytes) {
        std::filesystem::create_directories(folders_.data_folder());
        write_text(workspace_cache_path(folders_.environment), bytes);
    }

    static test::LocalService* service_;
    IsolatedFolders folders_;
    std::vector<Theme> themes_applied_;
    std::optional<JobResult> bootstrap_;
};

test::LocalService* CreateApp::service_ = nullptr;

TEST_F(CreateApp, FirstStartWithoutFilesShowsTheLoadingScreen) {
    auto app = start();
    EXPECT_TRUE(app->loading);
    EXPECT_FALSE(app->signed_in);
    EXPECT_EQ(app->prefs, LocalPrefs{});
    EXPECT_FALSE(app->user.has_value());
    EXPECT_EQ(app->view, MainView::Friends);
    EXPECT_EQ(app->inspector, InspectorMode::None);
    EXPECT_EQ(app->friends_tab, FriendsTab::Online);
    EXPECT_EQ(app->update_status, "Version 5.0.0 aktiv");
    EXPECT_EQ(app->profile_status, "online");
    EXPECT_EQ(app->server_template, "gaming");
    EXPECT_EQ(app->new_channel_kind, "text");
    EXPECT_EQ(app->poll_options, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(app->registration_open);
    // This clock is read after create_app has run, so a stamp set to ten seconds before the start
    // also passes; an exact comparison would depend on how long the start took.
    EXPECT_LE(app->last_typing_sent, Clock::now() - std::chrono::seconds(10));
    // One entry means the theme was applied exactly once, and without a preferences file that is
    // the default one.
    EXPECT_EQ(themes_applied_, std::vector<Theme>{Theme::Graphite});

    ASSERT_TRUE(bootstrap_.has_value());
    EXPECT_TRUE(bootstrap_->is<JobResult::BootstrapDone>());
    auto requests = requests_for(*service_, "/api/bootstrap");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(startup_testing::header_of(requests[0], "Authorization").has_value());
    // Nothing was written: the files appear only when something changes.
    EXPECT_FALSE(std::filesystem::exists(prefs_path(folders_.environment)));
}

TEST_F(CreateApp, StoredTokenWithCacheShowsTheMainLayoutAtOnce) {
    save_prefs(LocalPrefs{Theme::Slate, "tok-1", "csrf-1"}, folders_.environment);
    store_workspace_file(write_cached_workspace_json(sample_workspace()));

    auto app = start();
    EXPECT_FALSE(app->loading);
    EXPECT_TRUE(app->signed_in);
    EXPECT_EQ(app->prefs, (LocalPrefs{Theme::Slate, "tok-1", "csrf-1"}));
    const CachedWorkspace expected = sample_workspace();
    EXPECT_EQ(app->user, expected.user);
    EXPECT_EQ(app->servers, expected.servers);
    EXPECT_EQ(app->dms, expected.dms);
    EXPECT_EQ(app->friends, expected.friends);
    // The editable profile fields are filled from the cached user, before any reply of the service
    // has been applied.
    EXPECT_EQ(app->profile_display_name, "Anna Berg");
    EXPECT_EQ(app->profile_status, "idle");
    EXPECT_EQ(app->profile_custom_status, "");
    EXPECT_EQ(app->profile_bio, "Hallo");
    EXPECT_EQ(themes_applied_, std::vector<Theme>{Theme::Slate});

    auto requests = requests_for(*service_, "/api/bootstrap");
    ASSERT_EQ(requests.size(), 1u);
    // header_of gives an optional; a missing header compares unequal to the text and fails the
    // check without being dereferenced.
    EXPECT_EQ(startup_testing::header_of(requests[0], "Authorization"), "Bearer tok-1");
}

// The cache is used whole or not at all: if one required member is missing, neither the user nor
// the servers are taken from it. The stored token survives, as it comes from the preferences and
// not from the cache.
TEST_F(CreateApp, UnusableCacheLeavesTheLoadingScreen) {
    const std::string whole = write_cached_workspace_json(sample_workspace());
    // The cache without its "friends" member, a damaged file and an empty one.
    nlohmann::json without_friends = nlohmann::json::parse(whole);
    // What remains is still valid JSON, so this case reaches the check for members, while the file
    // cut in half already fails to parse.
    without_friends.erase("friends");
    const std::vector<std::pair<const char*, std::string>> caches = {
        {"member missing", without_friends.dump()},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : caches) {
        // Both files are written again in each round, so no case starts from what the one before
        // it left behind.
        save_prefs(LocalPrefs{Theme::Graphite, "tok-1", std::nullopt}, folders_.environment);
        store_workspace_file(bytes);
        auto app = start();
        EXPECT_TRUE(app->loading) << name;
        EXPECT_FALSE(app->signed_in) << name;
        EXPECT_FALSE(app->user.has_value()) << name;
        EXPECT_TRUE(app->servers.empty()) << name;
        EXPECT_EQ(app->prefs.session_token, "tok-1") << name;
    }
}

TEST_F(CreateApp, CacheIsReadOnlyWithAStoredToken) {
    save_prefs(LocalPrefs{Theme::Paper, std::nullopt, std::nullopt}, folders_.environment);
    // The cache itself is intact here, so the missing token alone keeps the loading screen up.
    store_workspace_file(write_cached_workspace_json(sample_workspace()));
    auto app = start();
    EXPECT_TRUE(app->loading);
    EXPECT_FALSE(app->signed_in);
    EXPECT_FALSE(app->user.has_value());

    // An empty token still counts as stored.
    save_prefs(LocalPrefs{Theme::Paper, "", std::nullopt}, folders_.environment);
    // The cache file from above is still in place; only the preferences have changed between the
    // two starts.
    auto resumed = start();
    EXPECT_TRUE(resumed->signed_in);
}

TEST_F(CreateApp, FilesReadBeforeTheWindowGiveTheSameStart) {
    save_prefs(LocalPrefs{Theme::Slate, "tok-1", "csrf-1"}, folders_.environment);
    store_workspace_file(write_cached_workspace_json(sample_workspace()));
    std::future<LocalState> reading = start_reading_local_state(folders_.environment);
    // get waits for the reading to finish and can be called only once on this future. The state is
    // checked before it is moved into start, as it must not be relied on afterwards.
    LocalState local = reading.get();
    EXPECT_EQ(local.prefs, (LocalPrefs{Theme::Slate, "tok-1", "csrf-1"}));
    ASSERT_TRUE(local.workspace.has_value());
    auto app = start(std::nullopt, std::move(local));
    EXPECT_TRUE(app->signed_in);
    EXPECT_EQ(app->servers, sample_workspace().servers);
    EXPECT_EQ(app->profile_display_name, "Anna Berg");
    // at throws if no request was logged, which gtest reports as a failure, where an index would
    // read past the end.
    EXPECT_EQ(startup_testing::header_of(requests_for(*service_, "/api/bootstrap").at(0), "Authorization"),
              "Bearer tok-1");

    // Without a stored token the cache is not even read.
    save_prefs(LocalPrefs{Theme::Paper, std::nullopt, std::nullopt}, folders_.environment);
    LocalState signed_out = read_local_state(folders_.environment);
    EXPECT_FALSE(signed_out.workspace.has_value());
    auto fresh = start(std::nullopt, std::move(signed_out));
    EXPECT_TRUE(fresh->loading);
    EXPECT_FALSE(fresh->signed_in);
}

// One unknown value discards the whole file and not just the theme: the token "tok" next to it is
// lost too. That is why the intact cache is not shown and the bootstrap request goes out without
// an Authorization header.
TEST_F(CreateApp, PreferencesWithAnUnknownThemeGiveTheDefaults) {
    std::filesystem::create_directories(folders_.data_folder());
    write_text(prefs_path(folders_.environment),
               "{\n  \"theme\": \"sepia\",\n  \"session_token\": \"tok\",\n  \"csrf_token\": null\n}");
    store_workspace_file(write_cached_workspace_json(sample_workspace()));
    auto app = start();
    EXPECT_EQ(app->prefs, LocalPrefs{});
    EXPECT_TRUE(app->loading);
    EXPECT_FALSE(app->signed_in);
    auto requests = requests_for(*service_, "/api/bootstrap");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(startup_testing::header_of(requests[0], "Authorization").has_value());
}

TEST_F(CreateApp, PlainTokenOfAnOlderFileIsUsed) {
    std::filesystem::create_directories(folders_.data_folder());
    // Written by hand instead of through save_prefs, so that the token stands in the file as plain
    // text.
    write_text(prefs_path(folders_.environment),
               "{\n  \"theme\": \"obsidian\",\n  \"session_token\": \"plain-old\",\n  \"csrf_token\": \"c\"\n}");
    auto app = start();
    EXPECT_EQ(app->prefs, (LocalPrefs{Theme::Obsidian, "plain-old", "c"}));
}

TEST_F(CreateApp, PendingInviteCodeGoesIntoTheSignInField) {
    auto app = start(invite_from_args({"halvic", "--portable", "halvic://invite/xyz"}));
    EXPECT_EQ(app->invite_code, "xyz");
    auto without = start(std::nullopt);
    EXPECT_EQ(without->invite_code, "");
}

TEST(NextExpiry, EarliestOfTypingAndToast) {
    ClientApp app;
    EXPECT_FALSE(next_expiry(app).has_value());
    const Instant now = Clock::now();
    app.typing["u1"] = TypingEntry{"Anna", now};
    app.typing["u2"] = TypingEntry{"Ben", now - std::chrono::seconds(3)};
    EXPECT_EQ(next_expiry(app), now + std::chrono::seconds(1));
    app.toast = Toast{"Gespeichert.", now - std::chrono::seconds(3)};
    EXPECT_EQ(next_expiry(app), now + std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace halvic
