// The request machinery against the local test service: redirects and credentials,
// header values, bodies, and replies read while they arrive.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "backend/http.h"
#include "service_fixture.h"

namespace halvic {
namespace {

using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::Recorded;
using testing_support::ServiceTest;

class Http : public ServiceTest {
protected:
    HttpRequest request(const char* method, const std::string& path) const {
        return build_request(*context_.service, method, path, kDemoSession, kDemoCsrf);
    }
    static json::Value redirect(const char* path, int status, std::vector<std::string> chain) {
        return {{"path", path}, {"status", status}, {"redirect", chain}};
    }
    static bool has_credentials(const Recorded& r) {
        return r.header("Authorization").has_value() || r.header("X-CSRF-Token").has_value();
    }
};

TEST_F(Http, RedirectToAnotherOriginCarriesNeitherToken) {
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        control("POST", "/_control/reset", "{}");
        script(redirect("/api/bootstrap", status, {second_origin() + "/api/bootstrap"}));
        auto sent = send_request(request("GET", "/api/bootstrap"));
        ASSERT_TRUE(sent.ok());
        EXPECT_EQ((*sent)->status(), 200);
        const auto all = requests();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_TRUE(has_credentials(all[0]));
        EXPECT_EQ(all[1].origin, second_origin());
        EXPECT_EQ(all[1].method, "GET");
        EXPECT_FALSE(has_credentials(all[1]));
        EXPECT_EQ(all[1].header("X-Halvic-Client"), "native");
    }
}

TEST_F(Http, CredentialsFollowOnlyWithinTheServiceAndNeverComeBack) {
    script(redirect("/api/bootstrap", 302, {base_url() + "/api/friends"}));
    ASSERT_TRUE(send_request(request("GET", "/api/bootstrap")).ok());
    auto all = requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].path, "/api/friends");
    EXPECT_EQ(all[1].header("Authorization"), "Bearer " + kDemoSession);
    EXPECT_EQ(all[1].header("X-CSRF-Token"), kDemoCsrf);

    // Through another origin and back: the tokens stay out, so the service refuses.
    control("POST", "/_control/reset", "{}");
    script(redirect("/api/bootstrap", 302, {second_origin() + "/elsewhere", base_url() + "/api/friends"}));
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Nicht angemeldet.");
    all = requests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].origin, base_url());
    EXPECT_FALSE(has_credentials(all[1]));
    EXPECT_FALSE(has_credentials(all[2]));
}

TEST_F(Http, RedirectsKeepOrDropTheBodyByStatus) {
    const std::string body = R"({"bio":"b","display_name":"D"})";
    struct Case {
        int status;
        bool other_origin;
        const char* method;   // of the second request; nullptr: no second request
        bool body_resent;
        bool transport_error;
    };
    const Case cases[] = {
        {307, false, "PATCH", true, false}, {308, false, "PATCH", true, false},
        {301, false, "GET", false, false},  {302, false, "GET", false, false},
        {303, false, "GET", false, false},  {302, true, "GET", false, false},
        {307, true, nullptr, false, true},  {308, true, nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.other_origin ? " to another origin" : ""));
        control("POST", "/_control/reset", "{}");
        const std::string target = (c.other_origin ? second_origin() : base_url()) + "/api/users/me";
        script(redirect("/api/users/me", c.status, {target}));
        auto sent = send_request(request("PATCH", "/api/users/me"), body);
        EXPECT_EQ(!sent.ok() && sent.error().kind == RequestError::Kind::Transport, c.transport_error);
        const auto all = requests();
        ASSERT_EQ(all.size(), c.method ? 2u : 1u);
        EXPECT_EQ(all[0].body, body);
        if (!c.method) continue;
        EXPECT_EQ(all[1].method, c.method);
        EXPECT_EQ(all[1].body, c.body_resent ? body : "");
        EXPECT_EQ(all[1].header("Content-Type").has_value(), c.body_resent);
        EXPECT_EQ(has_credentials(all[1]), !c.other_origin);
    }
}

TEST_F(Http, AtMostFiveRedirects) {
    for (const std::size_t hops : {5u, 6u}) {
        SCOPED_TRACE(hops);
        control("POST", "/_control/reset", "{}");
        std::vector<std::string> chain;
        for (std::size_t i = 1; i < hops; ++i) chain.push_back(base_url() + "/hop" + std::to_string(i));
        chain.push_back(base_url() + "/api/bootstrap");
        script(redirect("/api/bootstrap", 302, chain));
        auto sent = send_request(request("GET", "/api/bootstrap"));
        EXPECT_EQ(sent.ok(), hops == 5);
        EXPECT_EQ(requests().size(), 6u);  // a sixth redirect is not followed
    }
}

TEST_F(Http, NeverFromHttpsToHttp) {
    const std::string plain = "http://127.0.0.1:" + base_url().substr(base_url().rfind(':') + 1) + "/api/bootstrap";
    script(redirect("/api/bootstrap", 302, {plain}));
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Server nicht erreichbar.");
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Http, HeaderValuesWithControlCharactersAreLeftOut) {
    HttpRequest r = build_request(*context_.service, "GET", "/api/bootstrap", kDemoSession,
                                  std::string("c\r\nX-Injected: 1"));
    r.add_header("X-Tab", "a\tb");
    r.add_header("X-Delete", "a\x7F");
    r.add_header("X-Newline", "a\nX-Injected: 2");
    r.add_header("X-Empty", "");
    ASSERT_TRUE(send_request(std::move(r)).ok());
    const Recorded got = only_request();
    EXPECT_EQ(got.header_names(), (std::vector<std::string>{"Host", "Accept", "X-Halvic-Client", "User-Agent",
                                                            "Authorization", "X-Tab", "X-Empty"}));
    EXPECT_EQ(got.header("X-Tab"), "a\tb");
    EXPECT_EQ(got.header("X-Empty"), "");
}

TEST_F(Http, AJobsOwnContentTypeIsKept) {
    HttpRequest r = request("POST", "/api/upload");
    r.add_header("Content-Type", "application/octet-stream");
    (void)send_request(std::move(r), std::string("\x00\x01\x02", 3));
    const Recorded got = only_request();
    EXPECT_EQ(got.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(got.body, std::string("\x00\x01\x02", 3));
    std::size_t types = 0;
    for (const auto& name : got.header_names()) types += name == "Content-Type";
    EXPECT_EQ(types, 1u);
}

TEST_F(Http, BodyIsHandedOnWhileItArrives) {
    use_config(ServiceConfig{base_url(), std::chrono::milliseconds(3000)});
    const std::string body = std::string(4000, 'a') + std::string(4000, 'b');
    script({{"path", "/api/bootstrap"}, {"status", 200}, {"body", body}, {"stall_after_headers", true},
            {"stall_partial", true}});
    const auto start = std::chrono::steady_clock::now();
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_TRUE(sent.ok());
    std::string first;
    while (first.size() < 4000) {
        const std::string_view chunk = (*sent)->next_chunk();
        ASSERT_FALSE(chunk.empty());
        first.append(chunk);
    }
    // The first half came long before the time-out that ends the stalled rest.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(first, std::string(4000, 'a'));
    EXPECT_FALSE((*sent)->failure());
    EXPECT_TRUE((*sent)->next_chunk().empty());
    EXPECT_TRUE((*sent)->failure());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

TEST_F(Http, TheTimeOutCoversTheWholeRedirectChain) {
    use_config(ServiceConfig{base_url(), std::chrono::milliseconds(1000)});
    json::Value first = redirect("/api/bootstrap", 302, {base_url() + "/slow"});
    first["delay_ms"] = 500;
    script(first);
    script({{"path", "/slow"}, {"delay_ms", 800}, {"status", 200}, {"body", "{}"}});
    // 500 ms for the redirect, then 800 ms for its target: past the one second.
    auto sent = send_request(request("GET", "/api/bootstrap"));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind, RequestError::Kind::Transport);
}

}  // namespace
}  // namespace halvic

namespace halvic {
namespace {

TEST(HttpTrust, ACertificateForAnotherHostIsRefused) {
    test::LocalService::Options options;
    options.cert = "wrong";  // issued by the trusted test CA, but for wrong.example only
    test::LocalService wrong(options);
    const ServiceConfig service{wrong.base_url(), std::chrono::milliseconds(5000)};
    auto sent = send_request(build_request(service, "GET", "/api/bootstrap", std::nullopt, std::nullopt));
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(api_error_text(sent.error()), "Server nicht erreichbar.");
}

}  // namespace
}  // namespace halvic
