#include "backend/update_check.h"

namespace halvic {

// Placeholder until the self-update arrives: the check is never started, so no
// JobResult::UpdateChecked is sent and the update status keeps its initial text.
void spawn_update_check(const JobContext& /*context*/, bool /*manual*/) {}

}  // namespace halvic
