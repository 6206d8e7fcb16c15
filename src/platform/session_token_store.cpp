/*
 * Both calls look up the key folder and build a KeyFileTokenProtector for that one use, so each
 * call follows the environment it is given and nothing is kept in between.
 */
#include "platform/session_token_store.h"

#include "platform/token_protection.h"

namespace halvic {

std::optional<std::string> protect_session_token(std::string_view plain, const Environment& environment) {
    auto folder = default_token_key_folder(environment);
    if (!folder) return std::nullopt;  // no home for the key: store no token at all
    KeyFileTokenProtector protector(*folder);
    return protector.protect(plain);
}

std::optional<std::string> unprotect_session_token(std::string_view stored, const Environment& environment) {
    auto folder = default_token_key_folder(environment);
    if (!folder) return std::nullopt;
    KeyFileTokenProtector protector(*folder);
    return protector.unprotect(stored);
}

}  // namespace halvic
