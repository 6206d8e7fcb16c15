// Starting a job: the context is cloned, the job runs on a new detached thread with the
// clone and its values, and the caller goes on at once. Nobody joins or cancels a job.
#pragma once

#include <thread>
#include <tuple>
#include <utility>

#include "backend/job_context.h"

namespace halvic {

// The job is called as job(JobContext, values...). A thread that cannot be created
// throws std::system_error; nothing catches it, so the process ends at once.
template <class Job, class... Values>
void start_job(const JobContext& context, Job job, Values... values) {
    std::thread([clone = context, job = std::move(job), packed = std::make_tuple(std::move(values)...)]() mutable {
        std::apply([&](auto&... unpacked) { job(std::move(clone), std::move(unpacked)...); }, packed);
    }).detach();
}

}  // namespace halvic
