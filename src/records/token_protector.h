// TokenProtector: the per-user protection of the session tokens in the preferences file.
// protect() gives the stored text (Base64 of the protected bytes) or none when protection
// is impossible; unprotect() gives the clear token or none when the text is not a token
// protected for this user (it is then a plain token of an older file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvic {

class TokenProtector {
public:
    virtual ~TokenProtector() = default;
    // The text to store for the token, or none when protection is impossible (the caller
    // then stores no token at all, never the clear one).
    virtual std::optional<std::string> protect(std::string_view plain) = 0;
    // The token behind a stored text, or none when the text is not a token that we
    // protected (a plain token of an older file, another user's, damaged).
    virtual std::optional<std::string> unprotect(std::string_view stored) = 0;
};

}  // namespace halvic
