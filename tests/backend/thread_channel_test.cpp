// The job-result channel and send_job_result.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "backend/thread_channel.h"
#include "backend/job_context.h"
#include "backend/job_queue.h"

namespace halvic {
namespace {

// Exercises the queue that carries job results from worker threads to the frame loop, and
// send_job_result, which puts a result on it and asks for a repaint. The channel is tested bare
// with many senders, then through a JobContext, whose copies share one sender and one set of
// handles. Where two jobs race, atomic flags force the order of their sends, so no test relies on
// timing. The counter here stands in for the window and shows how many repaints the sends asked
// for.
class CountingRepaint final : public RepaintRequester {
public:
    void request_repaint() override { ++count; }
    std::atomic<int> count{0};
};

// A sender's numbers must arrive as 0, 1, 2 and so on. One counter per sender therefore catches a
// lost, doubled or swapped message, while the interleaving between senders stays free.
TEST(ResultChannel, KeepsEachSendersOrderAndLosesNothingAcrossThreads) {
    auto [sender, receiver] = make_channel<std::pair<int, int>>();
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Gives each thread its own copy of the sender. The init-capture is needed because a
        // structured binding can't be captured by its plain name before C++20.
        threads.emplace_back([sender = sender, t] {
            for (int i = 0; i < kEach; ++i) sender.send({t, i});
        });
    }
    std::vector<int> next(kThreads, 0);
    int received = 0;
    // Drained while the senders still run, as the frame loop does.
    while (received < kThreads * kEach) {
        for (auto& [t, i] : receiver.drain()) {
            ASSERT_EQ(i, next[t]) << "thread " << t;
            ++next[t];
            ++received;
        }
    }
    for (auto& thread : threads) thread.join();
    // All 8 * 2000 = 16000 messages are in by now, so anything left would be a duplicate.
    EXPECT_FALSE(receiver.try_receive());
}

TEST(ResultChannel, ResultsArriveInTheOrderTheyWereSentNotStarted) {
    auto [context, receiver] = make_job_context(ServiceConfig{"https://127.0.0.1:1"});
    std::atomic<bool> first_may_send{false};
    std::atomic<bool> second_sent{false};
    // The job started first sends last.
    queue_job(JobLane::Requests, context, [&](JobContext clone) {
        while (!second_sent) std::this_thread::yield();
        send_job_result(clone, JobResult::Notice{"first started"});
        // Set after the send, so the wait below ends only when both results are queued and neither
        // job still needs the captured locals.
        first_may_send = true;
    });
    queue_job(JobLane::Requests, context, [&](JobContext clone) {
        send_job_result(clone, JobResult::Notice{"second started"});
        second_sent = true;
    });
    while (!first_may_send) std::this_thread::yield();
    std::vector<std::string> texts;
    while (texts.size() < 2) {
        if (auto result = receiver.try_receive()) texts.push_back(result->as<JobResult::Notice>().text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"second started", "first started"}));
}

TEST(ResultChannel, SendAfterTheReceiverIsGoneIsDiscardedButStillRepaints) {
    auto repaint = std::make_shared<CountingRepaint>();
    auto made = make_job_context(ServiceConfig{"https://127.0.0.1:1"}, repaint);
    JobContext context = made.first;
    send_job_result(context, JobResult::Notice{"queued"});
    { auto gone = std::move(made.second); }  // the application state is dropped
    send_job_result(context, JobResult::Notice{"late"});
    // The bare send reports the missing receiver by returning false and asks for no repaint, so
    // the count stays at 2, from the two send_job_result calls.
    EXPECT_FALSE(context.result_sender.send(JobResult::Notice{"later"}));
    EXPECT_EQ(repaint->count, 2);
}

TEST(ResultChannel, EveryCloneSharesTheSameHandles) {
    auto repaint = std::make_shared<CountingRepaint>();
    auto [context, receiver] = make_job_context(ServiceConfig{"https://127.0.0.1:1"}, repaint);
    const JobContext clone = context;
    // The clone is const, but its handles point to shared state, so this step from 0 to 1 shows in
    // the original too.
    clone.session_generation->fetch_add(1);
    {
        std::lock_guard lock(clone.images_in_flight->mutex);
        clone.images_in_flight->urls.insert("https://x/a.png");
    }
    EXPECT_EQ(context.session_generation->load(), 1u);
    EXPECT_EQ(context.images_in_flight->urls.count("https://x/a.png"), 1u);
    EXPECT_EQ(context.realtime_outbox, clone.realtime_outbox);
    EXPECT_FALSE(context.realtime_outbox->sender.has_value());
    send_job_result(clone, JobResult::RealtimeConnected{true});
    auto result = receiver.try_receive();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->as<JobResult::RealtimeConnected>().connected);
    EXPECT_EQ(repaint->count, 1);
}

// The index is the position of the alternative in the variant. Inserting or moving one shifts
// those behind it and fails here.
TEST(JobResultVariants, AreNumberedInTheirFixedOrder) {
    EXPECT_EQ(JobResult(JobResult::BootstrapDone{fail_with("x")}).value.index(), 0u);
    EXPECT_EQ(JobResult(JobResult::Notice{}).value.index(), 3u);
    EXPECT_EQ(JobResult(JobResult::SearchLoaded{{}, 7}).value.index(), 6u);
    EXPECT_EQ(JobResult(JobResult::ProfileSaved{}).value.index(), 16u);
    EXPECT_EQ(JobResult(JobResult::UpdateChecked{true, ReadyUpdate{"5.1.0", "/tmp/x"}}).value.index(), 21u);
}

}  // namespace
}  // namespace halvic
