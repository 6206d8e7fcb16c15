// Applying a downloaded and verified update: the running program file is replaced by the
// new one, which is started with "--updated" while this process ends.
#pragma once

#include <string>

namespace halvic {

struct ReadyUpdate;

// Returns only when it fails, with the error text to show; on success the process ends.
std::string apply_update(const ReadyUpdate& update);

}  // namespace halvic
