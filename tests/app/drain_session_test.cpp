// Sign-in and bootstrap results: what the drain keeps, drops and writes, and when it
// starts the realtime session and the pending invite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app_fixture.h"

namespace halvic {
namespace {

using testing::AppTest;

// Binary mode brings the bytes through without newline translation. A file that cannot be opened
// gives an empty string, not an error, so a missing file shows up in whatever the caller does with
// the text.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test puts its starting state into app_, hands over a result with deliver() and then
// compares three places: the state in memory, the files on disk, and the jobs recorded in
// starter_.
class BootstrapResults : public AppTest {
protected:
    // Leaves registration_open and csrf_token unset. AuthenticatedVariants relies on the absent
    // registration_open, so a default added here would change what that test shows.
    BootstrapResponse authenticated_reply() {
        BootstrapResponse reply;
        reply.authenticated = true;
        // The optional needs a value before the fields below are written through it.
        reply.user = HalvicUser{};
        reply.user->id = "u-demo";
        reply.user->display_name = "Demo";
        reply.user->status = "idle";
        reply.servers = {testing::server("s-1")};
        reply.dms = {testing::dm("d-1")};
        // Indexing creates the key, so the room is present although nobody is in it; the test
        // counts keys, not people.
        reply.voice_rooms["c-voice"] = {};
        return reply;
    }
    bool cache_exists() {
        // Files are written on a thread of their own. Without this wait the check could answer for
        // the time before a queued write or removal.
        files_written();
        return std::filesystem::exists(workspace_cache_path(environment_));
    }
    // Reads the preferences back from disk instead of looking at app_.prefs, so that a change made
    // in memory but not saved is noticed.
    json::Value stored_prefs() {
        files_written();
        return json::Value::parse(read_text(prefs_path(environment_)));
    }
};

// The server and the signed-in flag are set first so that the failure has something it could
// wrongly clear. The error text must not become a toast, and no job may follow.
TEST_F(BootstrapResults, FailureOnlyEndsTheLoadingScreen) {
    app_.servers = {testing::server("s-cached")};
    app_.signed_in = true;
    deliver(JobResult::BootstrapDone{fail_with("Server nicht erreichbar.")});
    EXPECT_FALSE(app_.loading);
    EXPECT_TRUE(app_.signed_in);
    EXPECT_EQ(app_.servers.size(), 1u);
    EXPECT_FALSE(app_.toast);
    EXPECT_TRUE(starter_->jobs.empty());
}

TEST_F(BootstrapResults, AuthenticatedReplyFillsTheWorkspaceStartsRealtimeAndJoinsTheInviteOnce) {
    // The reply carries no session token, so the realtime session has to take this stored one.
    app_.prefs.session_token = "session-1";
    app_.prefs.csrf_token = "csrf-old";
    app_.invite_code = "  GEHEIM42 ";
    BootstrapResponse reply = authenticated_reply();
    // Differs from the stored csrf-old on purpose: the join job below can carry csrf-new only if
    // the reply's token is taken over before that job is built.
    reply.csrf_token = "csrf-new";
    // An explicit false, since a reply that says nothing counts as open and could not be told
    // apart from a value that was ignored.
    reply.registration_open = false;
    deliver(JobResult::BootstrapDone{reply});

    EXPECT_FALSE(app_.loading);
    EXPECT_TRUE(app_.signed_in);
    EXPECT_FALSE(app_.registration_open);
    EXPECT_EQ(app_.prefs.csrf_token, "csrf-new");
    EXPECT_EQ(app_.user->id, "u-demo");
    EXPECT_EQ(app_.profile_status, "idle");
    EXPECT_EQ(app_.servers, reply.servers);
    EXPECT_EQ(app_.dms, reply.dms);
    EXPECT_EQ(app_.voice_rooms.count("c-voice"), 1u);
    EXPECT_TRUE(cache_exists());
    EXPECT_TRUE(stored_prefs().at("csrf_token").is_string());

    // The invite goes as typed, with the CSRF token of this reply.
    EXPECT_EQ(starter_->requests,
              (std::vector<JobRequest>{JobRequest::RealtimeSession{"session-1"},
                                       JobRequest::JoinInvite{"  GEHEIM42 ", "session-1", "csrf-new"}}));
    EXPECT_EQ(app_.invite_code, "");

    // The next reply finds the field empty: nothing more is joined.
    deliver(JobResult::BootstrapDone{authenticated_reply()});
    // The recorded jobs are not cleared in between, so this is the list of both replies: two jobs
    // from the first and one more realtime session from the second. The code's own two leading
    // spaces follow the separating one, which makes three after join_invite.
    EXPECT_EQ(starter_->names(), (std::vector<std::string>{"realtime_session", "join_invite   GEHEIM42 ",
                                                           "realtime_session"}));
}

TEST_F(BootstrapResults, AuthenticatedVariants) {
    struct Case {
        const char* name;
        // Without a value no realtime session is expected, but the invite does not depend on it.
        std::optional<std::string> session_token;
        std::string invite_code;
        bool reply_has_user;
        // Names of the expected jobs in the order they are started, with the invite code as part
        // of the name.
        std::vector<std::string> jobs;
        std::string user_id;  // who is signed in afterwards
    };
    // The blank code contains a no-break space besides a space and a tab, so a check for ASCII
    // whitespace alone would let it through as a join.
    const Case cases[] = {
        {"no stored token: no realtime session, the invite is still joined", std::nullopt, "abc", true,
         {"join_invite abc"}, "u-demo"},
        {"blank invite code stays in the field", "s", " \t\u00A0", true, {"realtime_session"}, "u-demo"},
        {"reply without a user keeps the cached one", "s", "", false, {"realtime_session"}, "u-cached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one app_ and one starter_. Jobs left from the case before would be added
        // to this one's list, and the user has to be put back to u-cached because a reply with a
        // user replaces it.
        starter_->jobs.clear();
        app_.prefs.session_token = c.session_token;
        app_.invite_code = c.invite_code;
        app_.user = HalvicUser{};
        app_.user->id = "u-cached";
        BootstrapResponse reply = authenticated_reply();
        if (!c.reply_has_user) reply.user.reset();
        deliver(JobResult::BootstrapDone{reply});
        EXPECT_EQ(starter_->names(), c.jobs);
        EXPECT_EQ(app_.user->id, c.user_id);
        EXPECT_TRUE(app_.registration_open) << "absent counts as open";
    }
}

TEST_F(BootstrapResults, UnauthenticatedReplyDropsOnlyTheSessionTokenAndTheCache) {
    sign_in();
    app_.servers = {testing::server("s-1")};
    // The cache has to exist before the reply comes; otherwise its absence afterwards would prove
    // nothing.
    save_workspace_cache(app_);
    ASSERT_TRUE(cache_exists());

    BootstrapResponse reply;
    reply.authenticated = false;
    // A token in a refused reply must not replace the stored one, which is still csrf-1 below.
    reply.csrf_token = "csrf-ignored";
    deliver(JobResult::BootstrapDone{reply});

    EXPECT_FALSE(app_.signed_in);
    EXPECT_FALSE(app_.loading);
    EXPECT_FALSE(app_.prefs.session_token);
    EXPECT_EQ(app_.prefs.csrf_token, "csrf-1");
    EXPECT_FALSE(cache_exists());
    const json::Value stored = stored_prefs();
    // The sign-out has to reach the disk as well: the session token is null there, while the CSRF
    // token is still a string.
    EXPECT_TRUE(stored.at("session_token").is_null());
    EXPECT_TRUE(stored.at("csrf_token").is_string());
    // The workspace in memory stays; only the sign-in card covers it.
    EXPECT_EQ(app_.servers.size(), 1u);
    EXPECT_TRUE(app_.user);
    EXPECT_TRUE(starter_->jobs.empty());
    EXPECT_TRUE(sent().empty()) << "not in a voice room: nothing to leave";
}

TEST_F(BootstrapResults, UnauthenticatedReplyWhileInAVoiceRoomLeavesItFirst) {
    sign_in();
    app_.voice_channel_id = "c-voice";
    app_.view = MainView::Voice;
    // Set by hand, as no audio runs here; the test only needs to see the shared flag go back to
    // false.
    app_.audio.running->store(true);
    // A default reply counts as not authenticated.
    deliver(JobResult::BootstrapDone{BootstrapResponse{}});
    EXPECT_FALSE(app_.voice_channel_id);
    EXPECT_FALSE(app_.audio.running->load());
    EXPECT_EQ(app_.view, MainView::Friends);
    // Compares the whole list, so a second leave or any other message would fail as well.
    EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"voice_leave"})"}));
}

TEST_F(BootstrapResults, LoggedInStoresTheTokensAndAsksForTheBootstrap) {
    struct Case {
        const char* name;
        // Empty means that the sign-in answer brought no CSRF token; the stored one then has to
        // survive.
        std::optional<std::string> csrf_in_result;
        std::string csrf_after;
    };
    const Case cases[] = {{"with a CSRF token", "csrf-new", "csrf-new"}, {"without one the old stays", std::nullopt, "csrf-old"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starter_->jobs.clear();
        app_.prefs.csrf_token = "csrf-old";
        // Everything the result should reset is first set to the opposite, in each pass, so that a
        // field left alone cannot pass by chance.
        app_.auth_busy = true;
        app_.auth_error = "Falsches Passwort.";
        app_.auth_password = "geheim";
        app_.loading = false;
        deliver(JobResult::LoggedIn{"session-new", c.csrf_in_result});
        EXPECT_FALSE(app_.auth_busy);
        EXPECT_FALSE(app_.auth_error);
        EXPECT_EQ(app_.auth_password, "");
        EXPECT_EQ(app_.prefs.session_token, "session-new");
        EXPECT_EQ(app_.prefs.csrf_token, c.csrf_after);
        EXPECT_TRUE(app_.loading);
        EXPECT_FALSE(app_.signed_in) << "the bootstrap reply decides";
        // Stops the test on a wrong list, because the next line indexes the first job.
        ASSERT_EQ(starter_->names(), std::vector<std::string>{"bootstrap"});
        EXPECT_EQ(starter_->jobs[0].session_token, "session-new");
        EXPECT_TRUE(stored_prefs().at("session_token").is_string());
    }
}

// The text has to arrive unchanged in auth_error, and the form must be usable again, so auth_busy
// is set beforehand to see it cleared. A toast would show the same error twice.
TEST_F(BootstrapResults, AuthFailedShowsTheTextUnderTheForm) {
    app_.auth_busy = true;
    deliver(JobResult::AuthFailed{"Benutzername oder Passwort falsch."});
    EXPECT_FALSE(app_.auth_busy);
    EXPECT_EQ(app_.auth_error, "Benutzername oder Passwort falsch.");
    EXPECT_FALSE(app_.toast);
}

}  // namespace
}  // namespace halvic
