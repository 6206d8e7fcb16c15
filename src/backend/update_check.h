// The release check: looks for a newer client in the release manifest and, when there
// is one, downloads and verifies it; its outcome arrives as JobResult::UpdateChecked.
#pragma once

#include "backend/job_context.h"

namespace halvic {

// Starts the release check on a thread of its own. manual: the user asked for it.
void spawn_update_check(const JobContext& context, bool manual);

}  // namespace halvic
