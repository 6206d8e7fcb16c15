// A flood of new messages in the open channel, through the real starter and the job
// workers against the local test service: the drain stays quick, the threads stay few
// and the read mark costs a couple of requests, not one per message.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "app/client_app.h"
#include "app/drain.h"
#include "app/job_starter.h"
#include "backend/job_workers.h"
#include "startup_fixture.h"

namespace halvic {
namespace {

using startup_testing::IsolatedFolders;
using startup_testing::requests_for;

std::size_t threads_of_this_process() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoul(line.substr(8));
    }
    return 0;
}

std::string new_message_event(int n) {
    const std::string id = "m-flut-" + std::to_string(n);
    return R"({"type":"message_created","server_id":"s-werkstatt","message":{"id":")" + id +
           R"(","channel_id":"c-projekte","author":{"id":"u-mara","username":"mara","display_name":"Mara"},)"
           R"("content":"Flut","created_at":1}})";
}

TEST(MarkReadBurst, TwentyThousandNewMessagesCostAFewRequestsAndNoThreadEach) {
    test::LocalService service;
    IsolatedFolders folders;
    ClientApp app;
    auto [jobs, results] = make_job_context(ServiceConfig{service.base_url()});
    app.jobs = std::move(jobs);
    app.results_rx = std::move(results);
    app.environment = &folders.environment;
    app.job_starter = production_job_starter(folders.environment);
    app.signed_in = true;
    app.loading = false;
    app.prefs.session_token = "demo-session-token";
    app.prefs.csrf_token = "demo-csrf-token";
    app.selected_server_id = "s-werkstatt";
    app.selected_channel_id = "c-projekte";

    // The first read mark is held up at the service while the flood is applied.
    service.control("POST", "fault", R"({"kind":"slow","path":"/api/channels/c-projekte/read","delay_ms":3000})");

    // A thousand messages, each announced twenty times: finding a message among those
    // already shown is a linear scan, which is not what is measured here.
    constexpr int kEvents = 20000;
    constexpr int kMessages = 1000;
    for (int i = 0; i < kEvents; ++i) {
        app.jobs.result_sender.send(JobResult::RealtimeEvent{json::Value::parse(new_message_event(i % kMessages))});
    }
    const std::size_t threads_before = threads_of_this_process();
    const auto start = std::chrono::steady_clock::now();
    drain_job_results(app);
    const auto drain_time = std::chrono::steady_clock::now() - start;
    RecordProperty("drain_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(drain_time).count()));
    const std::size_t threads_after = threads_of_this_process();

    EXPECT_EQ(app.messages.size(), static_cast<std::size_t>(kMessages));
    EXPECT_LT(drain_time, std::chrono::milliseconds(2500));  // the sanitiser build; far less in release
    EXPECT_LE(threads_after, threads_before + kRequestWorkers);

    // One under way and one more after it with the newest tokens; nothing else comes.
    service.control("POST", "wait", R"({"requests":2,"path":"/api/channels/c-projekte/read","timeout_ms":10000})");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(requests_for(service, "/api/channels/c-projekte/read").size(), 2u);
}

}  // namespace
}  // namespace halvic
