// Handing a job to a thread: queued for the job workers of a lane with a clone of the
// context and its values, or, for work that lasts, on a thread of its own. The caller
// goes on at once; nobody joins or cancels a job.
#pragma once

#include <memory>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "backend/job_context.h"
#include "backend/job_workers.h"

namespace halvic {

namespace detail {
template <class Job, class... Values>
class JobTask final : public WorkerTask {
public:
    JobTask(const JobContext& context, Job job, Values... values)
        : context_(context), job_(std::move(job)), values_(std::move(values)...) {}
    void run() override {
        std::apply([&](auto&... unpacked) { job_(std::move(context_), std::move(unpacked)...); }, values_);
    }

private:
    JobContext context_;
    Job job_;
    std::tuple<Values...> values_;
};
}  // namespace detail

// The job is called as job(JobContext, values...) on a worker of the lane. A job that no
// worker can take runs at once with the network refused (JobWorkers::submit).
template <class Job, class... Values>
void queue_job(JobLane lane, const JobContext& context, Job job, Values... values) {
    JobWorkers::shared().submit(
        lane, std::make_unique<detail::JobTask<Job, Values...>>(context, std::move(job), std::move(values)...));
}

// A thread of its own for work that lasts (the realtime session). False when the
// operating system refuses the thread; the job then never runs.
template <class Job, class... Values>
bool start_dedicated_thread(const JobContext& context, Job job, Values... values) {
    try {
        std::thread([clone = context, job = std::move(job), packed = std::make_tuple(std::move(values)...)]() mutable {
            std::apply([&](auto&... unpacked) { job(std::move(clone), std::move(unpacked)...); }, packed);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace halvic
