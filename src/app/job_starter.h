// JobStarter: turns a JobRequest into the running job. Production runs each on the
// job workers; tests install a recorder that keeps the requests as values, so that no
// network is needed and a test compares what was asked.
#pragma once

#include <memory>

#include "app/job_request.h"
#include "backend/job_context.h"
#include "platform/environment.h"

namespace halvic {

class JobStarter {
public:
    virtual ~JobStarter() = default;
    virtual void start(const JobContext& context, JobRequest request) = 0;
};

// The one that really starts the jobs; image jobs find the data folder through
// `environment`, which must outlive every job.
std::shared_ptr<JobStarter> production_job_starter(const Environment& environment = Environment::process());

}  // namespace halvic
