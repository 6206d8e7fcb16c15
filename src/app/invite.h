// The pending invite code of a start from an invite link ("halvic://invite/<code>").
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvic {

// The code of the first argument after the program path that is an invite link with a
// code that is not empty once its slashes and surrounding white space are removed.
std::optional<std::string> invite_from_args(const std::vector<std::string>& arguments);

}  // namespace halvic
