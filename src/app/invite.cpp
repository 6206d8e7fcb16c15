/*
 * Looks through the start arguments for an invite link and returns the first usable code. Each
 * argument passes a scheme check, a path check and the removal of outer slashes and blanks, and
 * one that fails any of these steps is skipped in favour of the next.
 */
#include "app/invite.h"

#include <string>
#include <string_view>

#include "records/unicode_text.h"

namespace halvic {

namespace {

constexpr std::string_view kScheme = "halvic://";
constexpr std::string_view kInvitePath = "invite/";

std::string_view strip_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

std::optional<std::string> invite_code_of(std::string_view argument) {
    if (argument.size() < kScheme.size() || argument.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view path = strip_slashes(argument.substr(kScheme.size()));
    if (path.substr(0, kInvitePath.size()) != kInvitePath) return std::nullopt;
    std::string_view code = trim_white_space(strip_slashes(path.substr(kInvitePath.size())));
    // Slashes left inside blanks (" // ") are no code either: only slashes and blanks
    // after "invite/" never name an invite.
    std::string without_slashes(code);
    std::erase(without_slashes, '/');
    if (trim_white_space(without_slashes).empty()) return std::nullopt;
    return std::string(code);
}

}  // namespace

std::optional<std::string> invite_from_args(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (auto code = invite_code_of(arguments[i])) return code;
    }
    return std::nullopt;
}

}  // namespace halvic
