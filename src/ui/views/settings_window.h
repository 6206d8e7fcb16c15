// The settings window's link to the installer of a ready update, replaceable so that a
// test can click the install buttons without replacing its own program file.
#pragma once

#include <functional>
#include <string>

#include "backend/job_result.h"

namespace halvic {

// Returns only when applying failed, with the error text (platform/update_apply.h by default).
using UpdateApplier = std::function<std::string(const ReadyUpdate&)>;
UpdateApplier& update_applier();

}  // namespace halvic
