// The job workers: a bounded set of threads per lane, fed from a queue, that run every
// job. Requests, image downloads and long transfers (uploads) have lanes of their own,
// so that a few big files never hold back a sent message or the images of the open
// channel for long.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace halvic {

enum class JobLane : std::uint8_t { Requests = 0, Images = 1, Transfers = 2 };
inline constexpr std::size_t kJobLanes = 3;

inline constexpr std::size_t kRequestWorkers = 8;
inline constexpr std::size_t kImageWorkers = 4;
inline constexpr std::size_t kTransferWorkers = 2;

// One queued job.
class WorkerTask {
public:
    virtual ~WorkerTask() = default;
    virtual void run() = 0;
};

class JobWorkers {
public:
    // Starts a detached thread that runs the body; throws (std::system_error) when the
    // operating system refuses one.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    explicit JobWorkers(std::array<std::size_t, kJobLanes> workers_per_lane = {kRequestWorkers, kImageWorkers,
                                                                               kTransferWorkers},
                        ThreadStarter start_thread = detached_thread);
    // Idle workers end; a worker that is running a job ends after it.
    ~JobWorkers();
    JobWorkers(const JobWorkers&) = delete;
    JobWorkers& operator=(const JobWorkers&) = delete;

    // Queues the task for the lane, starting a worker when none is idle and the lane is
    // below its bound. When the lane has no worker and none can be started, the task
    // runs at once on the calling thread with the network refused (see
    // network_refused_here), so that it ends with its own failure outcome. Never throws
    // for want of a thread.
    void submit(JobLane lane, std::unique_ptr<WorkerTask> task);

    // Worker threads running now, over all lanes.
    std::size_t threads() const;

    // The workers every job of the process runs on; never destroyed.
    static JobWorkers& shared();

    static void detached_thread(std::function<void()> body);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// True while the calling thread runs a job that no worker could take: its requests fail
// as transport errors without being sent.
bool network_refused_here();

}  // namespace halvic
