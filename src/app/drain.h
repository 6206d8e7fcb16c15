// Applying the results of background work to the application state, once per frame.
#pragma once

#include "app/client_app.h"

namespace halvic {

// Applies every JobResult waiting in the channel, in arrival order, then removes typing
// entries and the toast that have run out.
void drain_job_results(ClientApp& app);

}  // namespace halvic
