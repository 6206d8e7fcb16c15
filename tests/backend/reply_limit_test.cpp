// Accepted replies past their limit, against the local test service: the limit's edge, a
// download without one, and jobs facing a 2 GB reply that stop reading at the limit, with
// memory bounded, and end as an unreadable reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "backend/http.h"
#include "backend/server_jobs.h"
#include "backend/session_jobs.h"
#include "backend/update_check.h"
#include "records/envelopes.h"
#include "service_fixture.h"
#include "support/peak_memory.h"

namespace halvic {
namespace {

using testing_support::describe;
using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::ServiceTest;
using Strings = std::vector<std::string>;

// One friend as the service writes it, and a list of them without end.
constexpr std::string_view kFriend =
    R"({"id":"u-x","username":"x","display_name":"X","status":"online","relationship":"accepted"},)";
constexpr std::string_view kLastFriend = R"({"id":"u-y","username":"y","display_name":"Y"}]})";

class ReplyLimit : public ServiceTest {
protected:
    // A reply of `size` bytes on `path`, written by the service only as fast as it is
    // taken; its script id.
    static std::string huge_reply(const std::string& path, std::string_view head, std::string_view unit,
                                  std::string_view tail, std::int64_t size = std::int64_t{1} << 31) {
        const json::Value fault = {{"kind", "huge_reply"}, {"path", path},       {"size", size},
                                   {"head", std::string(head)}, {"unit", std::string(unit)},
                                   {"tail", std::string(tail)}};
        return std::to_string(control("POST", "/_control/fault", fault.dump()).at("id").get<int>());
    }
    // What the service has written of that reply; it notices a closed connection soon,
    // so the count is read once it has stopped growing.
    static std::int64_t streamed(const std::string& id) {
        std::int64_t last = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto now = control("GET", "/_control/scripts", "").at("streamed").at(id).get<std::int64_t>();
            if (now == last || std::chrono::steady_clock::now() > deadline) return now;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    HttpRequest request(const char* method, const std::string& path) const {
        return build_request(*context_.service, method, path, kDemoSession, kDemoCsrf);
    }
};

TEST_F(ReplyLimit, AReplyOfExactlyTheLimitIsReadAndOneByteMoreFails) {
    const std::string head = R"({"data":")";
    const std::string tail = R"("})";
    for (const std::size_t size : {kReplyBodyLimit, kReplyBodyLimit + 1}) {
        SCOPED_TRACE(size);
        control("POST", "/_control/reset", "{}");
        huge_reply("/api/friends", head, "x", tail, static_cast<std::int64_t>(size));
        auto sent = send_request(request("GET", "/api/friends"));
        ASSERT_TRUE(sent.ok());
        const std::optional<std::string> body = (*sent)->read_all();
        const bool within = size <= kReplyBodyLimit;
        EXPECT_EQ(body.has_value(), within);
        EXPECT_EQ((*sent)->too_long(), !within);
        EXPECT_EQ((*sent)->failure().has_value(), !within);
        if (body) {
            EXPECT_EQ(body->size(), size);
            EXPECT_EQ(body->substr(body->size() - 3), "x\"}");
        }
    }
    // A request without a limit (a download, which stores what it reads) takes it whole.
    control("POST", "/_control/reset", "{}");
    huge_reply("/api/friends", head, "x", tail, static_cast<std::int64_t>(kReplyBodyLimit + 1));
    HttpRequest unlimited = request("GET", "/api/friends");
    unlimited.reply_limit.reset();
    auto sent = send_request(std::move(unlimited));
    ASSERT_TRUE(sent.ok());
    std::size_t taken = 0;
    for (std::string_view chunk = (*sent)->next_chunk(); !chunk.empty(); chunk = (*sent)->next_chunk()) {
        taken += chunk.size();
    }
    EXPECT_FALSE((*sent)->failure());
    EXPECT_EQ(taken, kReplyBodyLimit + 1);
}

TEST_F(ReplyLimit, JobsStopReadingA2GBReplyAtTheLimitAndEndAsUnreadable) {
    struct Case {
        const char* name;
        const char* path;
        std::string_view head, unit, tail;
        std::function<void(JobContext)> run;
        Strings results;  // as described; empty: the failure is dropped
    };
    const Case cases[] = {
        {"bootstrap, its own text and no retry", "/api/bootstrap", R"({"authenticated":true,"friends":[)", kFriend,
         kLastFriend, [](JobContext c) { request_bootstrap(c, kDemoSession); },
         {"BootstrapDone: Ung\xC3\xBCltige Serverantwort."}},
        {"sign-in, its own text", "/api/auth/login", R"({"session_token":")", "t", R"("})",
         [](JobContext c) { request_login(c, "demo", "demo-passwort"); },
         {"AuthFailed: Sitzungs-Token fehlte in Antwort."}},
        {"a plain read, dropped", "/api/friends", R"({"friends":[)", kFriend, kLastFriend,
         [](JobContext c) { request_friends(c, kDemoSession); }, {}},
        {"a change read whole, no notice", "/api/servers/s-werkstatt/invites", R"({"code":")", "G", R"("})",
         [](JobContext c) { request_create_invite(c, "s-werkstatt", kDemoSession, kDemoCsrf); }, {}},
        {"the release check, its own text", "/api/client/releases", R"({"releases":[)", R"({"platform":"x"},)",
         R"({"platform":"y"}]})", [](JobContext c) { check_for_update(c, true); },
         {"UpdateChecked: Ung\xC3\xBCltiges Release-Manifest."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control("POST", "/_control/reset", "{}");
        const std::string id = huge_reply(c.path, c.head, c.unit, c.tail);
        const testing::PeakMemory peak;
        c.run(context_);
        const std::uint64_t grown = peak.rise();

        Strings results;
        for (const JobResult& r : drain()) {
            if (r.is<JobResult::UpdateChecked>()) {
                const auto& outcome = r.as<JobResult::UpdateChecked>().outcome;
                results.push_back("UpdateChecked: " +
                                  (std::holds_alternative<std::string>(outcome) ? std::get<std::string>(outcome)
                                                                                 : std::string("(no text)")));
            } else {
                results.push_back(describe(r));
                if (r.is<JobResult::BootstrapDone>()) {
                    EXPECT_FALSE(r.as<JobResult::BootstrapDone>().unreachable) << "a reply too long is no outage";
                }
            }
        }
        EXPECT_EQ(results, c.results);
        // Read up to the limit and not beyond it: what the service got out lies between the
        // limit and the limit and what the connection's buffers hold.
        const std::int64_t written = streamed(id);
        EXPECT_GE(written, static_cast<std::int64_t>(kReplyBodyLimit));
        EXPECT_LT(written, static_cast<std::int64_t>(kReplyBodyLimit) + (16 << 20));
        // 64 MiB of friends are some 900,000 records (about 600 MB under the sanitizers);
        // the whole reply would need well over ten times that.
        EXPECT_LT(grown, std::uint64_t{1536} << 20) << "bytes at the peak, for a 2 GB reply";
    }
}

}  // namespace
}  // namespace halvic
