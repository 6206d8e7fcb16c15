// Protection of the session tokens for the preferences file, by the per-user key of
// token_protection.h. Kept apart from that header so that callers need not see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace halvic {

// The stored form of the token, or none when protection is impossible.
std::optional<std::string> protect_session_token(std::string_view plain, const Environment& environment);
// The token behind a stored text, or none when the text is not one we protected.
std::optional<std::string> unprotect_session_token(std::string_view stored, const Environment& environment);

}  // namespace halvic
