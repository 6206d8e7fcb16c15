// A fixture that runs jobs against the local test service over real HTTPS and reads
// back what the service received.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/job_context.h"
#include "platform/base64.h"
#include "records/json_value.h"
#include "support/local_service.h"

namespace halvic::testing_support {

// Keeps one local HTTPS service running for the suites of a test program and gives each test a
// fresh view of it. Before a test the service is reset and a new job context is made together with
// the receiver for its results. A test passes the context to jobs, takes their results with
// drain() or wait_for(), and asks the service through control calls what it received. describe()
// then turns results into short texts that compare as plain lists.
inline const std::string kDemoSession = "demo-session-token";
inline const std::string kDemoCsrf = "demo-csrf-token";

// The header names, in order, that the service receives from a read request and from a
// mutating request with a JSON body.
inline const std::vector<std::string> kReadHeaders{"Host", "Accept", "X-Halvic-Client", "User-Agent",
                                                   "Authorization"};
// The read headers in the same order, followed by the CSRF token and the two headers that describe
// the body.
inline const std::vector<std::string> kMutatingHeaders{"Host",          "Accept",       "X-Halvic-Client",
                                                       "User-Agent",    "Authorization", "X-CSRF-Token",
                                                       "Content-Type",  "Content-Length"};

// A port on 127.0.0.1 that nothing listens on: bound once, then closed again.
inline int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0, which asks the system to pick a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Reads back the port the system picked, since bind() does not report it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

struct Recorded {
    std::string origin, method, path, query;
    // A list of pairs rather than a map, so that order and repeated names survive.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // none when the service did not keep it

    std::vector<std::string> header_names() const {
        std::vector<std::string> names;
        for (const auto& [name, value] : headers) names.push_back(name);
        return names;
    }
    // Returns the first match, comparing names with their exact case. The optional lets a test
    // tell an absent header from an empty one.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) return v;
        }
        return std::nullopt;
    }
};

class ServiceTest : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite derived from this class. The guard lets the later
    // ones reuse the running service.
    static void SetUpTestSuite() {
        if (!service_) service_ = std::make_unique<test::LocalService>();
    }

    void SetUp() override {
        control("POST", "/_control/reset", "{}");
        use_config(ServiceConfig{service_->base_url()});
    }

    // Replaces the context (and so drops the results of the previous one).
    void use_config(ServiceConfig config) {
        // The sending side and its receiver are made as a pair and must be replaced together, or
        // jobs would post to a channel the test does not read.
        auto made = make_job_context(std::move(config));
        context_ = std::move(made.first);
        results_ = std::move(made.second);
    }

    static std::string base_url() { return service_->base_url(); }
    static std::string second_origin() { return service_->second_origin(); }

    static json::Value control(const std::string& method, const std::string& path, const std::string& body) {
        const std::string reply = service_->control(method, path, body);
        // A reply that is not JSON is recorded as a failure but does not stop the test. The caller
        // then gets a default Value.
        auto parsed = json::parse_value(reply);
        EXPECT_TRUE(parsed.ok()) << path << ": " << reply;
        return parsed.ok() ? std::move(parsed).value() : json::Value();
    }
    static void script(const json::Value& body) { control("POST", "/_control/script", body.dump()); }

    static std::vector<Recorded> requests() {
        std::vector<Recorded> out;
        // Held in a variable because the loop below walks an array inside it.
        const json::Value reply = control("GET", "/_control/requests", "");
        for (const json::Value& r : reply.at("requests")) {
            Recorded rec;
            rec.origin = r.at("origin").get<std::string>();
            rec.method = r.at("method").get<std::string>();
            rec.path = r.at("path").get<std::string>();
            rec.query = r.at("query").get<std::string>();
            // Each header arrives as an array of name and value, which keeps the order of the
            // wire.
            for (const json::Value& h : r.at("headers")) {
                rec.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
            }
            if (r.at("body_b64").is_string()) rec.body = base64_decode(r.at("body_b64").get<std::string>());
            out.push_back(std::move(rec));
        }
        return out;
    }

    // The one request recorded, or a failure.
    static Recorded only_request() {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. With no request recorded the caller gets an empty record instead of calling
        // front() on an empty vector.
        std::vector<Recorded> all = requests();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Recorded{} : all.front();
    }

    std::vector<JobResult> drain() { return results_.drain(); }

    // Waits until `count` results have come (jobs on threads of their own), then a little
    // longer to catch any that should not come.
    std::vector<JobResult> wait_for(std::size_t count, std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
        std::vector<JobResult> out;
        // Caps the wait at 20 seconds. After that the results so far are returned, and the
        // caller's comparison reports the shortfall.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            for (auto& r : results_.drain()) out.push_back(std::move(r));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // With a count of 0 the loop above is skipped and this pause is the whole wait, which is
        // how a test shows that nothing arrives.
        std::this_thread::sleep_for(settle);
        for (auto& r : results_.drain()) out.push_back(std::move(r));
        return out;
    }

    static std::unique_ptr<test::LocalService> service_;
    JobContext context_;
    ChannelReceiver<JobResult> results_;
};

// Inline, so that several test files can include this header and still share one pointer, and with
// it one service.
inline std::unique_ptr<test::LocalService> ServiceTest::service_;

// "Notice: text" and the like, so that a whole result sequence compares in one line.
inline std::string describe(const JobResult& result) {
    // The kinds are tried in turn, and each shows just the members its tests compare.
    if (result.is<JobResult::Notice>()) return "Notice: " + result.as<JobResult::Notice>().text;
    if (result.is<JobResult::AuthFailed>()) return "AuthFailed: " + result.as<JobResult::AuthFailed>().error;
    if (result.is<JobResult::BootstrapDone>()) {
        const auto& outcome = result.as<JobResult::BootstrapDone>().outcome;
        if (!outcome.ok()) return "BootstrapDone: " + outcome.error();
        return std::string("BootstrapDone: authenticated=") + (outcome->authenticated ? "true" : "false");
    }
    if (result.is<JobResult::LoggedIn>()) {
        const auto& in = result.as<JobResult::LoggedIn>();
        // An absent CSRF token is written as "(none)", so it differs from an empty one.
        return "LoggedIn: " + in.session_token + " / " + in.csrf_token.value_or("(none)");
    }
    if (result.is<JobResult::FriendsLoaded>()) {
        return "FriendsLoaded: " + std::to_string(result.as<JobResult::FriendsLoaded>().friends.size());
    }
    if (result.is<JobResult::DmOpened>()) return "DmOpened: " + result.as<JobResult::DmOpened>().dm.id;
    if (result.is<JobResult::ProfileSaved>()) {
        return "ProfileSaved: " + result.as<JobResult::ProfileSaved>().user.display_name;
    }
    // A kind without a branch above appears as its position in the variant, so an unexpected
    // result still shows up in a comparison.
    return "variant " + std::to_string(result.value.index());
}

inline std::vector<std::string> describe(const std::vector<JobResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) out.push_back(describe(r));
    return out;
}

}  // namespace halvic::testing_support
