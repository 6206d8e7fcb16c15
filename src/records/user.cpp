#include "records/user.h"

#include <array>
#include <cstdint>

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

// Decodes one UTF-8 sequence at text[i]; a malformed byte decodes as itself so that it
// never counts as white space.
char32_t decode_at(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return lead;
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!is_white_space(decode_at(text, i))) return false;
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
