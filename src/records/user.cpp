#include "records/user.h"

#include <array>
#include <cstdint>

#include <unicode/utf8.h>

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

namespace {

// The white space of the blank rule (the Unicode White_Space code points).
bool is_white_space(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
    // Only well-formed UTF-8 counts: a stray byte, an overlong form or an encoded
    // surrogate is not white space, whatever code point it seems to spell.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 code_point = 0;
        U8_NEXT(bytes, offset, length, code_point);
        if (code_point < 0 || !is_white_space(code_point)) return false;
    }
    return true;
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
