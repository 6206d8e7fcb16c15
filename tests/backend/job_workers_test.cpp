// The job workers: a bounded number of threads per lane, a queue behind them, and a job
// that no thread can be started for ending with its own failure instead of an exception.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "backend/job_workers.h"
#include "backend/message_jobs.h"
#include "backend/session_jobs.h"
#include "backend/job_queue.h"
#include "service_fixture.h"

namespace halvic {
namespace {

using testing_support::describe;
using testing_support::kDemoCsrf;
using testing_support::kDemoSession;
using testing_support::ServiceTest;
using Strings = std::vector<std::string>;

// Holds every task until opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int arrived = 0;
    int finished = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        ++finished;
        changed.notify_all();
    }
    void open_up() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    template <class Predicate>
    bool wait_until(Predicate done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return done(*this); });
    }
};

template <class F>
std::unique_ptr<WorkerTask> task(F f) {
    struct Task final : WorkerTask {
        explicit Task(F body) : body(std::move(body)) {}
        void run() override { body(); }
        F body;
    };
    return std::make_unique<Task>(std::move(f));
}

void refuse_threads(std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category(), "no thread"); }

TEST(JobWorkers, EachLaneRunsAtMostItsBoundAtOnceAndWorksOffTheRest) {
    Gate gate;
    JobWorkers workers({2, 1, 1});
    for (int i = 0; i < 10; ++i) workers.submit(JobLane::Requests, task([&] { gate.pass(); }));
    workers.submit(JobLane::Transfers, task([&] { gate.pass(); }));
    // Two requests and the transfer are under way; the other eight wait in the queue.
    ASSERT_TRUE(gate.wait_until([](Gate& g) { return g.arrived == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gate.arrived, 3);
    EXPECT_EQ(workers.threads(), 3u);

    gate.open_up();
    ASSERT_TRUE(gate.wait_until([](Gate& g) { return g.finished == 11; }));
    EXPECT_LE(workers.threads(), 3u);
}

TEST(JobWorkers, AnIdleWorkerTakesTheNextJobWithoutANewThread) {
    std::atomic<int> ran{0};
    JobWorkers workers({4, 1, 1});
    for (int i = 0; i < 20; ++i) {
        workers.submit(JobLane::Requests, task([&] { ++ran; }));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran.load() <= i && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // back to waiting
    }
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(workers.threads(), 1u);
}

TEST(JobWorkers, WithoutAnyThreadTheJobRunsAtOnceWithTheNetworkRefused) {
    JobWorkers workers({8, 4, 2}, refuse_threads);
    bool ran = false;
    bool refused = false;
    workers.submit(JobLane::Requests, task([&] {
                       ran = true;
                       refused = network_refused_here();
                   }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(network_refused_here());  // only while that job ran
    EXPECT_EQ(workers.threads(), 0u);
}

TEST(JobWorkers, AJobWaitsForTheWorkerThatRunsWhenNoFurtherThreadCanBeStarted) {
    int allowed = 1;
    JobWorkers workers({8, 4, 2}, [&allowed](std::function<void()> body) {
        if (allowed-- <= 0) refuse_threads(body);
        JobWorkers::detached_thread(std::move(body));
    });
    Gate gate;
    std::atomic<int> refused{0};
    for (int i = 0; i < 5; ++i) {
        workers.submit(JobLane::Requests, task([&] {
                           refused += network_refused_here();
                           gate.pass();
                       }));
    }
    ASSERT_TRUE(gate.wait_until([](Gate& g) { return g.arrived == 1; }));
    gate.open_up();
    ASSERT_TRUE(gate.wait_until([](Gate& g) { return g.finished == 5; }));
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(workers.threads(), 1u);
}

class RefusedJobs : public ServiceTest {};

// What a job does when no thread can run it: its own failure outcome, as when the
// service cannot be reached, and nothing goes over the wire.
TEST_F(RefusedJobs, EndWithTheirFailureOutcomeAndSendNothing) {
    JobWorkers workers({8, 4, 2}, refuse_threads);
    const auto run = [&](auto job, auto... values) {
        workers.submit(JobLane::Requests,
                       std::make_unique<detail::JobTask<decltype(job), decltype(values)...>>(context_, job, values...));
    };
    run(request_bootstrap, OptionalToken(kDemoSession));
    run(request_open_dm, std::string("u-mara"), OptionalToken(kDemoSession), OptionalToken(kDemoCsrf));
    run(request_mark_read, std::string("c-projekte"), OptionalToken(kDemoSession), OptionalToken(kDemoCsrf));
    run(request_login, std::string("demo"), std::string("demo-passwort"));
    EXPECT_EQ(describe(drain()), (Strings{"BootstrapDone: Server nicht erreichbar.", "Notice: Server nicht erreichbar.",
                                          "AuthFailed: Server nicht erreichbar."}));
    EXPECT_TRUE(requests().empty());
}

class MarkReadLine : public ServiceTest {};

TEST_F(MarkReadLine, ABurstForOneChannelSendsOneRequestAndOneMoreAfterIt) {
    // The first request is held up at the service while the burst arrives.
    control("POST", "/_control/fault", R"({"kind":"slow","path":"/api/channels/c-projekte/read","delay_ms":400})");
    for (int i = 0; i < 1000; ++i) {
        queue_mark_read(context_, "c-projekte", kDemoSession, "csrf-" + std::to_string(i));
    }
    queue_mark_read(context_, "c-allgemein", kDemoSession, kDemoCsrf);
    control("POST", "/_control/wait", R"({"requests":3,"timeout_ms":5000})");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    Strings seen;
    for (const auto& r : requests()) seen.push_back(r.path + " " + r.header("X-CSRF-Token").value_or("-"));
    std::sort(seen.begin(), seen.end());
    // The one that waited carries the newest tokens.
    EXPECT_EQ(seen, (Strings{"/api/channels/c-allgemein/read demo-csrf-token", "/api/channels/c-projekte/read csrf-0",
                             "/api/channels/c-projekte/read csrf-999"}));

    // Once the line is empty the next request goes out at once again.
    control("POST", "/_control/reset", "{}");
    queue_mark_read(context_, "c-projekte", kDemoSession, kDemoCsrf);
    control("POST", "/_control/wait", R"({"requests":1,"timeout_ms":5000})");
    EXPECT_EQ(only_request().path, "/api/channels/c-projekte/read");
}

}  // namespace
}  // namespace halvic
