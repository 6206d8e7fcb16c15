#include "backend/job_workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace halvic {

namespace {

thread_local bool t_network_refused = false;

struct RefusedNetworkScope {
    bool before = std::exchange(t_network_refused, true);
    ~RefusedNetworkScope() { t_network_refused = before; }
};

}  // namespace

struct JobWorkers::State {
    struct Lane {
        std::deque<std::unique_ptr<WorkerTask>> queue;
        std::size_t bound = 0;
        std::size_t running = 0;  // worker threads alive
        std::size_t idle = 0;     // of them, waiting for a task
        std::condition_variable wake;
    };

    mutable std::mutex mutex;
    std::array<Lane, kJobLanes> lanes;
    bool stopping = false;
    ThreadStarter start_thread;

    // The body of one worker: takes tasks until the workers are shut down.
    static void work(const std::shared_ptr<State>& state, Lane& lane) {
        std::unique_lock lock(state->mutex);
        for (;;) {
            ++lane.idle;
            lane.wake.wait(lock, [&] { return state->stopping || !lane.queue.empty(); });
            --lane.idle;
            if (lane.queue.empty()) break;  // stopping
            std::unique_ptr<WorkerTask> task = std::move(lane.queue.front());
            lane.queue.pop_front();
            lock.unlock();
            task->run();
            task.reset();  // the job's values go before the next one starts
            lock.lock();
        }
        --lane.running;
    }
};

JobWorkers::JobWorkers(std::array<std::size_t, kJobLanes> workers_per_lane, ThreadStarter start_thread)
    : state_(std::make_shared<State>()) {
    for (std::size_t i = 0; i < state_->lanes.size(); ++i) state_->lanes[i].bound = workers_per_lane[i];
    state_->start_thread = std::move(start_thread);
}

JobWorkers::~JobWorkers() {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    for (auto& lane : state_->lanes) lane.wake.notify_all();
}

void JobWorkers::submit(JobLane lane_id, std::unique_ptr<WorkerTask> task) {
    State::Lane& lane = state_->lanes[static_cast<std::size_t>(lane_id)];
    {
        std::unique_lock lock(state_->mutex);
        const bool idle_worker = lane.idle > lane.queue.size();
        if (!idle_worker && lane.running < lane.bound) {
            // Counted before it starts, so that concurrent submits never pass the bound.
            ++lane.running;
            lock.unlock();
            bool started = true;
            try {
                state_->start_thread([state = state_, &lane] { State::work(state, lane); });
            } catch (const std::system_error&) {
                started = false;
            }
            lock.lock();
            if (!started) --lane.running;
        }
        if (lane.running > 0) {
            lane.queue.push_back(std::move(task));
            lane.wake.notify_one();
            return;
        }
    }
    // Nobody would ever take it.
    RefusedNetworkScope refused;
    task->run();
}

std::size_t JobWorkers::threads() const {
    std::lock_guard lock(state_->mutex);
    std::size_t total = 0;
    for (const auto& lane : state_->lanes) total += lane.running;
    return total;
}

JobWorkers& JobWorkers::shared() {
    // Leaked on purpose: detached workers may still be finishing a job at exit.
    static JobWorkers* const workers = new JobWorkers();
    return *workers;
}

void JobWorkers::detached_thread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

bool network_refused_here() { return t_network_refused; }

}  // namespace halvic
