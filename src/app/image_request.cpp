/*
 * Claims the URL in the shared set under its mutex and starts the download only when the insert
 * was new.
 */
#include "app/image_request.h"

#include <mutex>

namespace halvic {

void request_image(ClientApp& app, const std::string& url) {
    bool inserted = false;
    {
        std::lock_guard lock(app.jobs.images_in_flight->mutex);
        inserted = app.jobs.images_in_flight->urls.insert(url).second;
    }
    if (inserted) start_job(app, JobRequest::FetchImage{url, app.prefs.session_token});
}

}  // namespace halvic
