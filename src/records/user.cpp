#include "records/user.h"

#include <array>

namespace halvic {

namespace records {
template <>
const RecordDescription<HalvicUser>& description_of<HalvicUser>() {
    static constexpr std::array fields{
        field<&HalvicUser::id>("id"),
        field<&HalvicUser::username>("username"),
        field<&HalvicUser::display_name>("display_name"),
        field<&HalvicUser::email>("email"),
        field<&HalvicUser::avatar_url>("avatar_url"),
        field<&HalvicUser::banner_color>("banner_color"),
        field<&HalvicUser::bio>("bio"),
        field<&HalvicUser::pronouns>("pronouns"),
        field<&HalvicUser::status>("status"),
        field<&HalvicUser::custom_status>("custom_status"),
        field<&HalvicUser::platform_role>("platform_role"),
        field<&HalvicUser::online>("online"),
        field<&HalvicUser::nickname>("nickname"),
        field<&HalvicUser::role_color>("role_color"),
        field<&HalvicUser::role_name>("role_name"),
    };
    static constexpr RecordDescription<HalvicUser> description{"HalvicUser", fields};
    return description;
}
}  // namespace records

using UserList = std::vector<HalvicUser>;

Result<HalvicUser, ReadError> read_user_from_stream(json::Tokenizer& in) { return records::read_at<HalvicUser>(in); }
Result<UserList, ReadError> read_user_list_from_stream(json::Tokenizer& in) { return records::read_at<UserList>(in); }
Result<HalvicUser, ReadError> read_user_from_bytes(json::Tokenizer& in) { return records::read_at<HalvicUser>(in); }
Result<UserList, ReadError> read_user_list_from_bytes(json::Tokenizer& in) { return records::read_at<UserList>(in); }
Result<HalvicUser, ReadError> read_user_from_value(const json::Value& value) {
    return records::read_value_as<HalvicUser>(value);
}
Result<UserList, ReadError> read_user_list_from_value(const json::Value& value) {
    return records::read_value_as<UserList>(value);
}

std::string_view pick_display_name(const HalvicUser& user) {
    if (user.nickname && !is_blank(*user.nickname)) return *user.nickname;
    if (!is_blank(user.display_name)) return user.display_name;
    return user.username;
}

bool is_user_online(const HalvicUser& user) {
    if (user.online) return *user.online;
    if (!user.status) return false;
    return *user.status != "offline" && *user.status != "invisible";
}

}  // namespace halvic
