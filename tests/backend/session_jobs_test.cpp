// The session, account and social jobs against the local test service: what goes over
// the wire, and what comes back for every outcome.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/session_jobs.h"
#include "backend/shared_connections.h"
#include "service_fixture.h"

namespace halvic {
namespace {

using testing_support::describe;
using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::kMutatingHeaders;
using testing_support::kReadHeaders;
using testing_support::ServiceTest;
using Strings = std::vector<std::string>;

// Login and register run before a session exists, so neither Authorization nor X-CSRF-Token may
// appear. The list is compared as a whole vector, so an added, missing or reordered header fails
// the test.
const Strings kAnonymousPostHeaders{"Host", "Accept", "X-Halvic-Client", "User-Agent", "Content-Type",
                                    "Content-Length"};

// The tests share one pattern: prepare the service with script() or control(), call request_ jobs
// on context_, then compare the texts that describe() makes of the results. Those texts are
// compared as a vector, so the order in which results arrive counts as much as their content.
class SessionJobs : public ServiceTest {};

// Each job runs against a freshly reset service. The first request it caused is compared field by
// field, and the case then waits for the results it owes.
TEST_F(SessionJobs, EveryRequestGoesOutExactlyAsSpecified) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and get the context as an argument, so the table can be
        // built before any job runs.
        std::function<void(JobContext)> run;
        const char* method;
        const char* path;
        Strings headers;
        std::optional<std::string> body;  // none: no body at all
        // Logout reports nothing, hence 0. Saving the profile gives 2, the notice and the saved
        // profile. Adding a friend gives 2, the notice and the reloaded list, while answering a
        // request gives only the list.
        std::size_t results;              // waited for, so that no reload runs into the next case
    };
    // Trimming differs by field. Login turns " \xC2\xA0demo\t" into "demo", so a no-break space
    // goes too, but the password keeps its blanks. Register trims the display name, while saving
    // the profile sends " Demo D. " untouched. "  @@tim " loses its blanks and both @ signs. The
    // login name is split into two literals because the d and e of "demo" are hex digits and would
    // be read as part of the \xA0 escape.
    const Case cases[] = {
        {"bootstrap", [](JobContext c) { request_bootstrap(c, kDemoSession); }, "GET", "/api/bootstrap",
         kReadHeaders, std::nullopt, 1},
        {"bootstrap without token", [](JobContext c) { request_bootstrap(c, std::nullopt); }, "GET",
         "/api/bootstrap", {"Host", "Accept", "X-Halvic-Client", "User-Agent"}, std::nullopt, 1},
        {"login", [](JobContext c) { request_login(c, " \xC2\xA0" "demo\t", " demo-passwort "); }, "POST",
         "/api/auth/login", kAnonymousPostHeaders,
         R"({"password":" demo-passwort ","username":"demo"})", 1},
        {"register",
         [](JobContext c) { request_register(c, " neu ", " Neue Person ", " neu@halvic.test ", "geheim\"1"); },
         "POST", "/api/auth/register", kAnonymousPostHeaders,
         R"({"display_name":"Neue Person","email":"neu@halvic.test","password":"geheim\"1","username":"neu"})", 1},
        {"logout", [](JobContext c) { request_logout(c, kDemoSession, kDemoCsrf); }, "POST", "/api/auth/logout",
         kMutatingHeaders, "{}", 0},
        {"save profile",
         [](JobContext c) { request_save_profile(c, " Demo D. ", "idle", "", "Zeile 1\nZeile 2", kDemoSession, kDemoCsrf); },
         "PATCH", "/api/users/me", kMutatingHeaders,
         R"({"bio":"Zeile 1\nZeile 2","custom_status":"","display_name":" Demo D. ","status":"idle"})", 2},
        {"friends", [](JobContext c) { request_friends(c, kDemoSession); }, "GET", "/api/friends", kReadHeaders,
         std::nullopt, 1},
        {"add friend", [](JobContext c) { request_add_friend(c, "  @@tim ", kDemoSession, kDemoCsrf); }, "POST",
         "/api/friends/request", kMutatingHeaders, R"({"username":"tim"})", 2},
        {"respond friend",
         [](JobContext c) { request_respond_friend(c, "u-jonas", "accept", kDemoSession, kDemoCsrf); }, "POST",
         "/api/friends/respond", kMutatingHeaders, R"({"action":"accept","user_id":"u-jonas"})", 1},
        {"open dm", [](JobContext c) { request_open_dm(c, "u-mara", kDemoSession, kDemoCsrf); }, "POST", "/api/dms",
         kMutatingHeaders, R"({"user_id":"u-mara"})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset empties the request log, so all.front() below belongs to this case, and it
        // undoes what the case before changed in the service.
        control("POST", "/_control/reset", "{}");
        c.run(context_);
        // The log is read without waiting, so the test relies on a job's first request being
        // complete when its request_ function returns. Only the reload of the friends comes later.
        const auto all = requests();
        ASSERT_GE(all.size(), 1u);  // friend request and answer reload the friends afterwards
        // r refers into all, so the copy of the log has to stay a named variable for as long as r
        // is used.
        const auto& r = all.front();
        EXPECT_EQ(r.origin, base_url());
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.query, "");
        EXPECT_EQ(r.header_names(), c.headers);
        EXPECT_EQ(r.header("X-Halvic-Client"), "native");
        EXPECT_EQ(r.header("User-Agent"), "HalvicNative/5.0.0");
        // Only the value is checked here. Whether the header had to be present was already settled
        // by comparing header_names() with the expected list.
        if (r.header("Authorization")) {
            EXPECT_EQ(r.header("Authorization"), "Bearer " + kDemoSession);
        }
        if (r.header("X-CSRF-Token")) {
            EXPECT_EQ(r.header("X-CSRF-Token"), kDemoCsrf);
        }
        // An empty JSON object is still a body: logout sends "{}" with a content type, whereas a
        // GET must have neither body nor Content-Length.
        if (c.body) {
            EXPECT_EQ(r.header("Content-Type"), "application/json");
            // The body is compared as text, not as parsed JSON, so the alphabetical order of the
            // members and the absence of blanks between them are part of the expectation.
            EXPECT_EQ(r.body, *c.body);
        } else {
            EXPECT_EQ(r.body, "");
            EXPECT_FALSE(r.header("Content-Length"));
        }
        EXPECT_EQ(wait_for(c.results).size(), c.results);
    }
}

// Five jobs give six results, because a saved profile delivers its notice first and then the new
// profile.
TEST_F(SessionJobs, SuccessfulRepliesBecomeTheirResults) {
    request_bootstrap(context_, kDemoSession);
    request_bootstrap(context_, std::nullopt);
    request_open_dm(context_, "u-mara", kDemoSession, kDemoCsrf);
    request_save_profile(context_, "Demo Neu", "idle", "", "", kDemoSession, kDemoCsrf);
    request_friends(context_, kDemoSession);
    // The parentheses around Strings{...} are needed: without them the preprocessor would split
    // the macro argument at the commas inside the braces.
    EXPECT_EQ(describe(drain()), (Strings{"BootstrapDone: authenticated=true", "BootstrapDone: authenticated=false",
                                          "DmOpened: d-demo-mara", "Notice: Profil gespeichert.",
                                          "ProfileSaved: Demo Neu", "FriendsLoaded: 4"}));

    // This second bootstrap runs after the save, so finding "Demo Neu" in it shows that the
    // service stored the name and did not merely echo it.
    request_bootstrap(context_, kDemoSession);
    const auto results = drain();
    ASSERT_EQ(results.size(), 1u);
    // outcome points into results, so the drained vector must be kept in a variable. Taking the
    // element straight from drain() would leave a dangling reference.
    const auto& outcome = results[0].as<JobResult::BootstrapDone>().outcome;
    // The members are reached through -> only after ok() has been asserted; a failed outcome ends
    // the test here.
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->csrf_token, kDemoCsrf);
    ASSERT_TRUE(outcome->user);
    EXPECT_EQ(outcome->user->display_name, "Demo Neu");
    EXPECT_EQ(outcome->servers.size(), 2u);
    // The servers come copied once more for the workspace cache.
    const auto& copies = results[0].as<JobResult::BootstrapDone>().server_copies;
    // Equal sizes are asserted first because the loop uses one index for both lists. The copies
    // are dereferenced, so contents are compared and not addresses.
    ASSERT_EQ(copies.size(), outcome->servers.size());
    for (std::size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(*copies[i], outcome->servers[i]);
}

// The display name is blanks only, and the registration must still succeed.
TEST_F(SessionJobs, SignInAndRegistrationDeliverTheTokens) {
    request_login(context_, "demo", "demo-passwort");
    request_register(context_, "neu", "  ", "neu@halvic.test", "geheim");
    auto results = drain();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& r : results) {
        // The type is asserted before as<>() reads the result, and describe(r) puts the actual
        // result into the failure message.
        ASSERT_TRUE(r.is<JobResult::LoggedIn>()) << describe(r);
        EXPECT_FALSE(r.as<JobResult::LoggedIn>().session_token.empty());
        EXPECT_TRUE(r.as<JobResult::LoggedIn>().csrf_token);
    }
    // The new session is a real one.
    request_bootstrap(context_, results[1].as<JobResult::LoggedIn>().session_token);
    EXPECT_EQ(describe(drain()), (Strings{"BootstrapDone: authenticated=true"}));
}

// Only session_token decides success, and it has to be a string; even an empty one counts. The
// same unusable reply gives different texts for sign-in and registration.
TEST_F(SessionJobs, SignInReplyShapes) {
    struct Case {
        const char* body;
        const char* login;     // what the sign-in delivers
        // The trailing underscore is needed because register is a reserved word in C++.
        const char* register_; // what the registration delivers
    };
    // A csrf_token of 7 is dropped and gives "LoggedIn: s / (none)", and a user of 5 does not
    // matter, but a session_token of 5 fails the whole sign-in.
    const Case cases[] = {
        {R"({"session_token":"","csrf_token":null})", "LoggedIn:  / (none)", "LoggedIn:  / (none)"},
        {R"({"session_token":"s","csrf_token":7})", "LoggedIn: s / (none)", "LoggedIn: s / (none)"},
        {R"({"session_token":"s","csrf_token":"c","user":5})", "LoggedIn: s / c", "LoggedIn: s / c"},
        {R"({"session_token":5})", "AuthFailed: Sitzungs-Token fehlte in Antwort.",
         "AuthFailed: Registrierung unvollst\xC3\xA4ndig."},
        {R"({"csrf_token":"c"})", "AuthFailed: Sitzungs-Token fehlte in Antwort.",
         "AuthFailed: Registrierung unvollst\xC3\xA4ndig."},
        {R"(["s"])", "AuthFailed: Sitzungs-Token fehlte in Antwort.", "AuthFailed: Registrierung unvollst\xC3\xA4ndig."},
        {"<html></html>", "AuthFailed: Sitzungs-Token fehlte in Antwort.",
         "AuthFailed: Registrierung unvollst\xC3\xA4ndig."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Both replies are in place before either job runs. There is no reset between cases, so
        // each pair of scripts must be used up or replaced before the next body is tried.
        script({{"method", "POST"}, {"path", "/api/auth/login"}, {"status", 200}, {"body", c.body}});
        script({{"method", "POST"}, {"path", "/api/auth/register"}, {"status", 200}, {"body", c.body}});
        request_login(context_, "demo", "x");
        request_register(context_, "neu", "Neu", "n@x", "geheim");
        EXPECT_EQ(describe(drain()), (Strings{c.login, c.register_}));
    }
}

// The failure classes, seen through the jobs that report every outcome.
TEST_F(SessionJobs, FailuresBecomeTheGermanTexts) {
    // The limit of 1000 ms lies below the 3000 ms delay of the slow case, so the job gives up
    // before the reply comes.
    use_config(ServiceConfig{base_url(), std::chrono::milliseconds(1000)});
    struct Case {
        const char* name;
        json::Value fault;  // a /_control/fault body without the path
        const char* bootstrap;
        const char* login;
        bool unreachable;  // the bootstrap's failure is the connection's: worth trying again
    };
    // Bootstrap reports an unreadable body as such, while login only sees that the token is
    // missing. A malformed and a stalled body give the same texts; only the unreachable flag tells
    // them apart.
    const Case cases[] = {
        {"status with error member", {{"kind", "error500"}, {"error", "Wartung bis 12 Uhr."}},
         "BootstrapDone: Wartung bis 12 Uhr.", "AuthFailed: Wartung bis 12 Uhr.", false},
        {"status with HTML", {{"kind", "html"}}, "BootstrapDone: Anfrage vom Server abgelehnt.",
         "AuthFailed: Anfrage vom Server abgelehnt.", false},
        {"unreadable body", {{"kind", "malformed"}}, "BootstrapDone: Ung\xC3\xBCltige Serverantwort.",
         "AuthFailed: Sitzungs-Token fehlte in Antwort.", false},
        {"stalled body", {{"kind", "stall"}}, "BootstrapDone: Ung\xC3\xBCltige Serverantwort.",
         "AuthFailed: Sitzungs-Token fehlte in Antwort.", true},
        {"time-out before the reply", {{"kind", "slow"}, {"delay_ms", 3000}},
         "BootstrapDone: Server nicht erreichbar.", "AuthFailed: Server nicht erreichbar.", true},
        {"connection closed without reply", {{"kind", "close"}}, "BootstrapDone: Server nicht erreichbar.",
         "AuthFailed: Server nicht erreichbar.", true},
    };
    // Each request on a connection of its own: a read whose reused connection breaks
    // before the reply is sent once more by libcurl, which is not what this shows.
    set_connection_sharing(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* path : {"/api/bootstrap", "/api/auth/login"}) {
            // The fault is copied because the table is const and the same fault is planted once
            // for each of the two paths.
            json::Value fault = c.fault;
            fault["path"] = path;
            control("POST", "/_control/fault", fault.dump());
        }
        const auto start = std::chrono::steady_clock::now();
        request_bootstrap(context_, kDemoSession);
        request_login(context_, "demo", "demo-passwort");
        // Two time-outs of one second take about two seconds. Waiting out the 3000 ms delay twice
        // would take six and break this limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        const auto results = drain();
        EXPECT_EQ(describe(results), (Strings{c.bootstrap, c.login}));
        // A plain if keeps the test going when nothing arrived. An ASSERT would return from the
        // test before connection sharing is switched on again below.
        if (!results.empty()) {
            EXPECT_EQ(results[0].as<JobResult::BootstrapDone>().unreachable, c.unreachable);
        }
    }
    set_connection_sharing(true);
}

// Eight jobs run but only six results come back, because logout and the loading of friends report
// no failure. Bootstrap carries the failure in its outcome, login and register give AuthFailed,
// and the other three give a notice.
TEST_F(SessionJobs, NoConnectionGivesServerNichtErreichbar) {
    use_config(ServiceConfig{"https://127.0.0.1:" + std::to_string(testing_support::closed_port()),
                             std::chrono::milliseconds(1000)});
    request_bootstrap(context_, kDemoSession);
    request_login(context_, "demo", "demo-passwort");
    request_register(context_, "neu", "Neu", "n@x", "geheim");
    request_save_profile(context_, "D", "", "", "", kDemoSession, kDemoCsrf);
    request_open_dm(context_, "u-mara", kDemoSession, kDemoCsrf);
    request_add_friend(context_, "tim", kDemoSession, kDemoCsrf);
    request_logout(context_, kDemoSession, kDemoCsrf);
    request_friends(context_, kDemoSession);
    const auto results = drain();
    // results[0] is read next, so an empty list has to end the test here.
    ASSERT_FALSE(results.empty());
    EXPECT_TRUE(results[0].as<JobResult::BootstrapDone>().unreachable);
    EXPECT_EQ(describe(results), (Strings{"BootstrapDone: Server nicht erreichbar.",
                                          "AuthFailed: Server nicht erreichbar.",
                                          "AuthFailed: Server nicht erreichbar.", "Notice: Server nicht erreichbar.",
                                          "Notice: Server nicht erreichbar.", "Notice: Server nicht erreichbar."}));
}

// A missing member takes its default, but one that is present as null makes the reply unreadable:
// "{}" gives authenticated=false, {"authenticated":null} gives the error. Blanks around the object
// are accepted, a second value after it is not.
TEST_F(SessionJobs, BootstrapReplyShapes) {
    struct Case {
        const char* body;
        const char* result;
    };
    const Case cases[] = {
        {"{}", "BootstrapDone: authenticated=false"},
        {R"({"authenticated":true})", "BootstrapDone: authenticated=true"},
        {R"({"authenticated":null})", "BootstrapDone: Ung\xC3\xBCltige Serverantwort."},
        {R"({"voice_rooms":null})", "BootstrapDone: Ung\xC3\xBCltige Serverantwort."},
        {R"({} {})", "BootstrapDone: Ung\xC3\xBCltige Serverantwort."},
        {"", "BootstrapDone: Ung\xC3\xBCltige Serverantwort."},
        {R"(  {"authenticated":false}  )", "BootstrapDone: authenticated=false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        script({{"path", "/api/bootstrap"}, {"status", 200}, {"body", c.body}});
        request_bootstrap(context_, kDemoSession);
        EXPECT_EQ(describe(drain()), (Strings{c.result}));
    }
}

// These failures produce neither a result nor a notice, even where the service answers with status
// 200.
TEST_F(SessionJobs, SilentFailuresStaySilent) {
    struct Case {
        const char* name;
        const char* path;
        int status;
        const char* body;
        std::function<void(JobContext)> run;
    };
    // The case with only @ signs has to stay last, because the check after the loop looks at the
    // request log left by the final case. The reply with two "friends" members shows that a
    // duplicate makes it unreadable, although both lists are valid.
    const Case cases[] = {
        {"logout refused", "/api/auth/logout", 500, R"({"error":"x"})",
         [](JobContext c) { request_logout(c, kDemoSession, kDemoCsrf); }},
        {"friends refused", "/api/friends", 500, R"({"error":"x"})",
         [](JobContext c) { request_friends(c, kDemoSession); }},
        {"friends null", "/api/friends", 200, R"({"friends":null})",
         [](JobContext c) { request_friends(c, kDemoSession); }},
        {"friends twice", "/api/friends", 200, R"({"friends":[],"friends":[]})",
         [](JobContext c) { request_friends(c, kDemoSession); }},
        {"profile without user", "/api/users/me", 200, "{}",
         [](JobContext c) { request_save_profile(c, "D", "", "", "", kDemoSession, kDemoCsrf); }},
        {"dm unreadable", "/api/dms", 200, R"({"dm":null})",
         [](JobContext c) { request_open_dm(c, "u-mara", kDemoSession, kDemoCsrf); }},
        {"add friend of @ signs only", "/api/friends/request", 200, "{}",
         [](JobContext c) { request_add_friend(c, " @@@ ", kDemoSession, kDemoCsrf); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides removing earlier scripts, this empties the request log, so the check after the
        // loop speaks for the last case alone.
        control("POST", "/_control/reset", "{}");
        script({{"path", c.path}, {"status", c.status}, {"body", c.body}});
        c.run(context_);
        EXPECT_EQ(describe(drain()), Strings{});
    }
    // The name of @ signs alone sent nothing at all.
    EXPECT_TRUE(requests().empty());
}

// Absent and null differ here too: "{}" loads an empty list, while {"friends":null} in the test
// above loads nothing.
TEST_F(SessionJobs, ReadableRepliesWithMissingMembersStillCount) {
    script({{"path", "/api/friends"}, {"status", 200}, {"body", "{}"}});
    request_friends(context_, kDemoSession);
    EXPECT_EQ(describe(drain()), (Strings{"FriendsLoaded: 0"}));
}

// Nothing is scripted, so the service itself refuses the unknown users and the wrong CSRF token
// "falsch". Each refusal gives exactly one notice, and the refused friend request starts no
// reload.
TEST_F(SessionJobs, RefusedChangesShowTheServiceText) {
    request_open_dm(context_, "u-niemand", kDemoSession, kDemoCsrf);
    request_add_friend(context_, "niemand", kDemoSession, kDemoCsrf);
    request_save_profile(context_, "D", "", "", "", kDemoSession, "falsch");
    EXPECT_EQ(describe(drain()), (Strings{"Notice: Benutzer nicht gefunden.", "Notice: Benutzer nicht gefunden.",
                                          "Notice: Ung\xC3\xBCltiges CSRF-Token."}));
}

// wait_for() is used because a reload delivers its list after the request_ call has returned. The
// list has 4 entries at the start, 5 once tim is asked, and 4 again after u-jonas is declined.
TEST_F(SessionJobs, FriendRequestAndAnswerReloadTheFriendsOnTheirOwn) {
    request_add_friend(context_, "@tim", kDemoSession, kDemoCsrf);
    EXPECT_EQ(describe(wait_for(2)), (Strings{"Notice: Freundschaftsanfrage gesendet.", "FriendsLoaded: 5"}));

    request_respond_friend(context_, "u-jonas", "decline", kDemoSession, kDemoCsrf);
    EXPECT_EQ(describe(wait_for(1)), (Strings{"FriendsLoaded: 4"}));

    // A failed answer reloads too; a failed request does not.
    script({{"path", "/api/friends/respond"}, {"status", 500}, {"body", "{}"}});
    // u-jonas has already been declined, but the scripted status 500 answers this call, so the
    // list stays at 4. The failure itself gives no notice.
    request_respond_friend(context_, "u-jonas", "accept", kDemoSession, kDemoCsrf);
    EXPECT_EQ(describe(wait_for(1)), (Strings{"FriendsLoaded: 4"}));
    request_add_friend(context_, "niemand", kDemoSession, kDemoCsrf);
    EXPECT_EQ(describe(wait_for(1)), (Strings{"Notice: Benutzer nicht gefunden."}));

    // No reset happens in this test, so the log holds all seven requests in order. Each answer is
    // followed by a GET, and the list ends with the refused POST, which shows that no reload
    // followed it.
    const auto all = requests();
    Strings paths;
    for (const auto& r : all) paths.push_back(r.method + " " + r.path);
    EXPECT_EQ(paths, (Strings{"POST /api/friends/request", "GET /api/friends", "POST /api/friends/respond",
                              "GET /api/friends", "POST /api/friends/respond", "GET /api/friends",
                              "POST /api/friends/request"}));
    // The reload carries the session token only.
    EXPECT_EQ(all[1].header("Authorization"), "Bearer " + kDemoSession);
    EXPECT_FALSE(all[1].header("X-CSRF-Token"));
}

}  // namespace
}  // namespace halvic
