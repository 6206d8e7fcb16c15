// One session over the real local service, with the drain applying what arrives: sign
// in, bootstrap, the realtime connection and its hello, new messages in the open channel
// and elsewhere, and a revoked session that signs the user out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/actions.h"
#include "app_fixture.h"
#include "support/local_service.h"

namespace halvic {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Every job goes out for real; every start is recorded as well.
class ForwardingJobStarter final : public testing::RecordingJobStarter {
public:
    void start(const JobContext& context, JobRequest request) override {
        RecordingJobStarter::start(context, request);
        real_->start(context, std::move(request));
    }

private:
    std::shared_ptr<JobStarter> real_ = production_job_starter();
};

std::string message_event(const std::string& id, const std::string& channel_id) {
    return R"({"event":{"type":"message_created","server_id":"s-werkstatt","message":{"id":")" + id +
           R"(","channel_id":")" + channel_id +
           R"(","author":{"id":"u-mara","username":"mara","display_name":"Mara"},"content":"Neu","created_at":1700000000000}}})";
}

class SessionScenario : public ::testing::Test {
protected:
    SessionScenario() {
        testing::attach_app(app_, environment_, scratch_, service_.base_url());
        app_.job_starter = starter_;
        app_.loading = false;  // the sign-in card after an unauthenticated start
    }

    // Draws frames (drains) until the condition holds; false after 20 s.
    bool pump_until(const std::function<bool()>& done) { return testing::drain_until(app_, done); }

    bool cache_exists() {
        finish_file_writes(app_);
        return std::filesystem::exists(workspace_cache_path(environment_));
    }
    json::Value stored_prefs() {
        finish_file_writes(app_);
        std::ifstream in(prefs_path(environment_));
        std::stringstream text;
        text << in.rdbuf();
        return json::Value::parse(text.str());
    }

    bool service_saw(const std::string& path) {
        const json::Value reply = json::Value::parse(service_.control("GET", "requests"));
        for (const json::Value& r : reply.at("requests")) {
            if (r.at("path") == path) return true;
        }
        return false;
    }

    test::LocalService service_;
    testing::ScratchFolder scratch_;
    MapEnvironment environment_;
    std::shared_ptr<ForwardingJobStarter> starter_ = std::make_shared<ForwardingJobStarter>();
    ClientApp app_;
};

TEST_F(SessionScenario, SignInFollowTheServiceAndLoseTheSession) {
    // Sign in as the sign-in form does, with an invite code typed into the card.
    app_.auth_busy = true;
    app_.invite_code = "GEHEIM42";
    start_job(app_, JobRequest::Login{"demo", "demo-passwort"});
    ASSERT_TRUE(pump_until([&] { return app_.signed_in && app_.realtime_connected; }));
    EXPECT_FALSE(app_.auth_busy);
    EXPECT_FALSE(app_.loading);
    ASSERT_TRUE(app_.user);
    EXPECT_EQ(app_.user->id, "u-demo");
    // The joined server may already have arrived and been opened after these.
    const Strings started = starter_->names();
    ASSERT_GE(started.size(), 4u);
    EXPECT_EQ(Strings(started.begin(), started.begin() + 4),
              (Strings{"login demo", "bootstrap", "realtime_session", "join_invite GEHEIM42"}));
    EXPECT_EQ(app_.invite_code, "");
    EXPECT_TRUE(app_.prefs.session_token);
    EXPECT_TRUE(app_.prefs.csrf_token);
    EXPECT_TRUE(stored_prefs().at("session_token").is_string());
    EXPECT_TRUE(cache_exists());
    EXPECT_EQ(app_.jobs.session_generation->load(), 1u);
    ASSERT_EQ(app_.voice_rooms.count("c-spiele-voice"), 1u);
    EXPECT_EQ(app_.voice_rooms["c-spiele-voice"].at(0).user_id, "u-mara");

    // The invite joins its server, which is added and selected.
    ASSERT_TRUE(pump_until([&] { return app_.selected_server_id == "s-geheim"; }));
    EXPECT_EQ(app_.servers.back().id, "s-geheim");
    ASSERT_TRUE(app_.toast);
    EXPECT_NE(app_.toast->text.find("beigetreten"), std::string::npos);

    // Open the server: its first text channel is shown with its newest page and members.
    select_server(app_, "s-werkstatt");
    EXPECT_EQ(app_.selected_channel_id, "c-allgemein");
    ASSERT_TRUE(pump_until([&] { return !app_.messages.empty() && !app_.members.empty(); }));
    EXPECT_EQ(app_.messages.front().channel_id, "c-allgemein");
    const std::size_t shown = app_.messages.size();
    const HalvicServer* werkstatt = find_selected_server(app_);
    ASSERT_NE(werkstatt, nullptr);
    const std::uint64_t unread_before = unread_count(*werkstatt, "c-projekte");
    EXPECT_EQ(unread_before, 2u);
    starter_->jobs.clear();

    // A message in the open channel appears and is marked read; one elsewhere counts.
    service_.control("POST", "ws/push", message_event("m-live-1", "c-allgemein"));
    ASSERT_TRUE(pump_until([&] { return app_.messages.back().id == "m-live-1"; }));
    EXPECT_EQ(app_.messages.size(), shown + 1);
    EXPECT_TRUE(app_.scroll_to_bottom);
    EXPECT_EQ(starter_->names(), Strings{"mark_read c-allgemein"});
    service_.control("POST", "ws/push", message_event("m-live-2", "c-projekte"));
    ASSERT_TRUE(pump_until([&] { return unread_count(*find_selected_server(app_), "c-projekte") == unread_before + 1; }));
    EXPECT_EQ(app_.messages.size(), shown + 1);
    EXPECT_EQ(starter_->names(), Strings{"mark_read c-allgemein"});
    EXPECT_TRUE(pump_until([&] { return service_saw("/api/channels/c-allgemein/read"); }));

    // The service revokes the session.
    service_.control("POST", "ws/push", R"({"event":{"type":"session_revoked"}})");
    ASSERT_TRUE(pump_until([&] { return !app_.signed_in; }));
    EXPECT_FALSE(app_.user);
    EXPECT_TRUE(app_.servers.empty());
    EXPECT_FALSE(app_.realtime_connected);
    EXPECT_FALSE(cache_exists());
    const json::Value prefs = stored_prefs();
    EXPECT_TRUE(prefs.at("session_token").is_null());
    EXPECT_TRUE(prefs.at("csrf_token").is_null());
    EXPECT_FALSE(app_.jobs.realtime_outbox->sender);

    // The logout reaches the service and the realtime thread lets its connection go;
    // what the retired thread still reports changes nothing.
    EXPECT_TRUE(pump_until([&] { return service_saw("/api/auth/logout"); }));
    service_.control("POST", "wait", R"({"ws_closed":1,"timeout_ms":10000})");
    for (int frame = 0; frame < 20; ++frame) {
        drain_job_results(app_);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(app_.signed_in);
    EXPECT_FALSE(app_.realtime_connected);
    EXPECT_FALSE(cache_exists());
}

}  // namespace
}  // namespace halvic
