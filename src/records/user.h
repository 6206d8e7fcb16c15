// HalvicUser: one user as the service sends it (signed-in user, message authors, server
// members, conversation partners), its readers, and the name and presence shown for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_io.h"
#include "records/unicode_text.h"

namespace halvic {

struct HalvicUser {
    std::string id;
    std::string username;
    std::string display_name;
    std::optional<std::string> email;
    std::optional<std::string> avatar_url;
    std::optional<std::string> banner_color;
    std::optional<std::string> bio;
    std::optional<std::string> pronouns;
    std::optional<std::string> status;
    std::optional<std::string> custom_status;
    std::optional<std::string> platform_role;
    std::optional<bool> online;
    std::optional<std::string> nickname;
    std::optional<std::string> role_color;
    std::optional<std::string> role_name;

    bool operator==(const HalvicUser&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicUser);
}

Result<HalvicUser, ReadError> read_user_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicUser>, ReadError> read_user_list_from_stream(json::Tokenizer& in);
Result<HalvicUser, ReadError> read_user_from_bytes(json::Tokenizer& in);
Result<std::vector<HalvicUser>, ReadError> read_user_list_from_bytes(json::Tokenizer& in);
Result<HalvicUser, ReadError> read_user_from_value(const json::Value& value);
Result<std::vector<HalvicUser>, ReadError> read_user_list_from_value(const json::Value& value);

// The name shown for a user: the nickname if not blank, else the display name if not
// blank, else the user name. A view into the user's own text.
std::string_view pick_display_name(const HalvicUser& user);

// Presence as member rows show it: the online flag when present, otherwise online
// unless the status is "offline" or "invisible" (an absent status counts as offline).
bool is_user_online(const HalvicUser& user);

}  // namespace halvic
