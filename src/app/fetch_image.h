// The image job: one image of a message, from the disk cache or downloaded, decoded,
// reduced to at most 960 x 960 and handed back as RGBA pixels.
#pragma once

#include <optional>
#include <string>

#include "backend/job_context.h"
#include "platform/environment.h"

namespace halvic {

// Runs on a job worker, started by request_image (app/image_request.h) after it has put
// the URL into images_in_flight. Sends exactly one JobResult::ImageLoaded or ImageFailed
// and then takes the URL out of images_in_flight, so no frame in between starts the same
// download.
// Only http and https URLs are fetched; the session token goes only to the service.
// The environment (where the data folder is) must outlive the job.
void fetch_image(JobContext context, std::string url, std::optional<std::string> session_token,
                 const Environment& environment = Environment::process());

}  // namespace halvic
