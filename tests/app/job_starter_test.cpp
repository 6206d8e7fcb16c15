// The production starter against the local test service: each request goes to its lane
// and its job with every value in its place, the tokens included.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/job_starter.h"
#include "backend/result_text.h"
#include "backend/service_fixture.h"
#include "platform/scratch_folder.h"

namespace halvic {
namespace {

using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::Recorded;
using testing_support::result_text;
using Strings = std::vector<std::string>;
using R = JobRequest;

// Uses the real starter, so a request travels through its worker to the local service. The test
// then compares both ends: what the service recorded and which results came back.
class ProductionStarter : public testing_support::ServiceTest {
protected:
    // Starts the request and waits for the requests and results it is expected to cause.
    void run(JobRequest request, std::size_t request_count, std::size_t result_count) {
        // Clears what the service recorded for the case before, so that the count awaited below
        // and the list read by the test belong to this request alone.
        control("POST", "/_control/reset", "{}");
        starter_->start(context_, std::move(request));
        // Waits at the service first, for at most five seconds. Requests such as mark read hand
        // back no result, so waiting for results alone would return before they had arrived.
        control("POST", "/_control/wait",
                R"({"requests":)" + std::to_string(request_count) + R"(,"timeout_ms":5000})");
        results_seen_.clear();
        for (const JobResult& r : wait_for(result_count, std::chrono::milliseconds(0))) {
            results_seen_.push_back(result_text(r));
        }
    }

    std::shared_ptr<JobStarter> starter_ = production_job_starter();
    testing::ScratchFolder scratch_;
    Strings results_seen_;
};

// "METHOD path?query", with " +csrf" where the CSRF token came along.
std::string line_of(const Recorded& r) {
    // A search with the path /api/search and the query q=Plan gives "GET /api/search?q=Plan";
    // without a query the question mark is left out too.
    std::string line = r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query);
    // An unexpected token is written out, so a value that landed in the wrong place can be read in
    // the failure message.
    if (const auto csrf = r.header("X-CSRF-Token")) line += *csrf == kDemoCsrf ? " +csrf" : " +csrf " + *csrf;
    return line;
}

TEST_F(ProductionStarter, EachRequestReachesItsJobWithItsValues) {
    const std::string file = (scratch_ / "n.txt").string();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the upload job opens the file.
    std::ofstream(file) << "notiz";
    struct Case {
        const char* name;
        JobRequest request;
        // Its size also tells run() how many requests to wait for, so a follow-up request has to
        // be listed here as well.
        Strings sent;     // each request the service received, in order
        // Empty for jobs that report nothing on success, such as mark read and the reaction.
        Strings results;  // the results handed back
    };
    // Neighbouring values are often strings of the same type, so a swapped pair would still
    // compile; the expected lines show where each one ended up. The two message pages differ only
    // in the last value: none leaves the before parameter out, 1700000000000 appears as
    // before=1700000000000. The invite link is cut down to its code, GEHEIM42, in the request
    // path.
    const Case cases[] = {
        {"bootstrap", R::Bootstrap{kDemoSession}, {"GET /api/bootstrap"}, {"BootstrapDone: authenticated=true"}},
        {"friends", R::Friends{kDemoSession}, {"GET /api/friends"}, {"FriendsLoaded: 4"}},
        {"open a conversation", R::OpenDm{"u-mara", kDemoSession, kDemoCsrf}, {"POST /api/dms +csrf"},
         {"DmOpened: d-demo-mara"}},
        // The answer reloads the friends as a job of its own, with the session token only.
        {"answer a friend request", R::RespondFriend{"u-jonas", "accept", kDemoSession, kDemoCsrf},
         {"POST /api/friends/respond +csrf", "GET /api/friends"}, {"FriendsLoaded: 4"}},
        {"the newest page", R::Messages{"c-projekte", kDemoSession, std::nullopt},
         {"GET /api/channels/c-projekte/messages?limit=60"}, {"MessagesLoaded: c-projekte n=2"}},
        {"an older page", R::Messages{"c-projekte", kDemoSession, 1700000000000},
         {"GET /api/channels/c-projekte/messages?limit=60&before=1700000000000"},
         {"MessagesLoaded: c-projekte n=0 older"}},
        {"pins", R::Pins{"c-allgemein", kDemoSession}, {"GET /api/channels/c-allgemein/messages?pinned=1"},
         {"PinsLoaded: c-allgemein [m-willkommen]"}},
        {"mark read", R::MarkRead{"c-projekte", kDemoSession, kDemoCsrf}, {"POST /api/channels/c-projekte/read +csrf"},
         {}},
        {"reaction", R::ToggleReaction{"m-plan", "\xF0\x9F\x8E\x89", kDemoSession, kDemoCsrf},
         {"POST /api/messages/m-plan/reactions +csrf"}, {}},
        {"search", R::Search{7, "Plan", "s-werkstatt", std::nullopt, kDemoSession},
         {"GET /api/search?q=Plan&server_id=s-werkstatt"}, {"SearchLoaded #7: [m-plan]"}},
        {"upload", R::Upload{file, kDemoSession, kDemoCsrf}, {"POST /api/upload +csrf"},
         {"UploadFinished: file n.txt"}},
        {"server summary", R::ServerSummary{"s-werkstatt", kDemoSession}, {"GET /api/servers/s-werkstatt/summary"},
         {"ServerLoaded: s-werkstatt"}},
        {"join by invite", R::JoinInvite{"halvic://invite/GEHEIM42", kDemoSession, kDemoCsrf},
         {"POST /api/invites/GEHEIM42/join +csrf"},
         {"Notice: Server Geheimclub beigetreten.", "ServerLoaded: s-geheim"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.request, c.sent.size(), c.results.size());
        Strings lines;
        for (const Recorded& r : requests()) {
            lines.push_back(line_of(r));
            // Checked on every recorded request, including the reload of the friends that follows
            // an answer.
            EXPECT_EQ(r.header("Authorization"), "Bearer " + kDemoSession) << lines.back();
        }
        // The order counts: the friends may be reloaded only after the answer has been posted.
        EXPECT_EQ(lines, c.sent);
        EXPECT_EQ(results_seen_, c.results);
    }
}

}  // namespace
}  // namespace halvic
