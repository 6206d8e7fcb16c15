/*
 * Reads friends and direct conversations, decides how a friend or conversation row appears, and
 * applies changes to the two lists. The lists belong to the caller and are changed in place;
 * nothing is remembered here between calls. Entries are matched by id, and a conversation new to
 * its list goes to the front. A realtime event passes through read_dm_from_value first, so the
 * list is touched once the new record is known to be good.
 */
#include "records/friend.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "records/field_match.h"

namespace halvic {

namespace records {
template <>
const RecordDescription<HalvicFriend>& description_of<HalvicFriend>() {
    // The order here sets the indexes that match_friend_field returns: "id" is 0 and
    // "relationship" is 8.
    static constexpr std::array fields{
        field<&HalvicFriend::id>("id"),
        field<&HalvicFriend::username>("username"),
        field<&HalvicFriend::display_name>("display_name"),
        field<&HalvicFriend::avatar_url>("avatar_url"),
        field<&HalvicFriend::banner_color>("banner_color"),
        field<&HalvicFriend::status>("status"),
        field<&HalvicFriend::custom_status>("custom_status"),
        field<&HalvicFriend::online>("online"),
        field<&HalvicFriend::relationship>("relationship"),
    };
    static constexpr RecordDescription<HalvicFriend> description{"HalvicFriend", fields};
    return description;
}

template <>
const RecordDescription<HalvicDm>& description_of<HalvicDm>() {
    // Likewise the source of match_dm_field's indexes, from "id" at 0 to "last_message_preview" at
    // 6.
    static constexpr std::array fields{
        field<&HalvicDm::id>("id"),
        field<&HalvicDm::type>("type"),
        field<&HalvicDm::name>("name"),
        field<&HalvicDm::recipient>("recipient"),
        field<&HalvicDm::participants>("participants"),
        field<&HalvicDm::unread_count>("unread_count"),
        field<&HalvicDm::last_message_preview>("last_message_preview"),
    };
    static constexpr RecordDescription<HalvicDm> description{"HalvicDm", fields};
    return description;
}
}  // namespace records

using FriendList = std::vector<HalvicFriend>;
using DmList = std::vector<HalvicDm>;

// The stream and bytes variants run the same read_at; where the bytes come from is settled by the
// source behind the tokenizer.
Result<FriendList, ReadError> read_friend_list_from_stream(json::Tokenizer& in) {
    return records::read_at<FriendList>(in);
}
Result<FriendList, ReadError> read_friend_list_from_bytes(json::Tokenizer& in) {
    return records::read_at<FriendList>(in);
}
Result<HalvicDm, ReadError> read_dm_from_stream(json::Tokenizer& in) { return records::read_at<HalvicDm>(in); }
Result<DmList, ReadError> read_dm_list_from_stream(json::Tokenizer& in) { return records::read_at<DmList>(in); }
Result<DmList, ReadError> read_dm_list_from_bytes(json::Tokenizer& in) { return records::read_at<DmList>(in); }
Result<HalvicDm, ReadError> read_dm_from_value(const json::Value& value) {
    return records::read_value_as<HalvicDm>(value);
}

std::optional<std::size_t> match_friend_field(std::string_view key) { return records::match_field<HalvicFriend>(key); }
std::optional<std::size_t> match_dm_field(std::string_view key) { return records::match_field<HalvicDm>(key); }

// An explicit online flag outranks the status text: false with status "online" is offline. Without
// the flag, a missing status counts as "offline", and any text but the two compared below, even an
// empty one, counts as online.
bool is_friend_online(const HalvicFriend& friend_entry) {
    if (friend_entry.online) return *friend_entry.online;
    const std::string_view status = friend_entry.status ? std::string_view(*friend_entry.status) : "offline";
    return status != "offline" && status != "invisible";
}

bool is_listed_in_tab(const HalvicFriend& friend_entry, FriendsTab tab) {
    const std::string& relationship = friend_entry.relationship;
    switch (tab) {
    case FriendsTab::All: return relationship == "accepted";
    case FriendsTab::Online: return relationship == "accepted" && is_friend_online(friend_entry);
    // A prefix test, so both "pending" and "pending_incoming" are listed, though friend_row_offer
    // gives them different offers.
    case FriendsTab::Requests: return relationship.starts_with("pending");
    case FriendsTab::Add: return false;
    }
    // Reached for a value outside the four enumerators.
    return false;
}

FriendRowOffer friend_row_offer(const HalvicFriend& friend_entry) {
    if (friend_entry.relationship == "accepted") return FriendRowOffer::Message;
    if (friend_entry.relationship == "pending_incoming") return FriendRowOffer::Answer;
    return FriendRowOffer::PendingLabel;
}

// Both arms are strings inside the entry, so no temporary is made; the view holds until the entry
// is changed or destroyed.
std::string_view friend_shown_name(const HalvicFriend& friend_entry) {
    return friend_entry.display_name.empty() ? friend_entry.username : friend_entry.display_name;
}

// Goes on after a match, so duplicates of an id are all updated. The count covers matching
// entries, including those that already had these values.
std::size_t apply_presence(std::vector<HalvicFriend>& friends, const HalvicUser& user) {
    std::size_t changed = 0;
    for (HalvicFriend& entry : friends) {
        if (entry.id != user.id) continue;
        entry.online = user.online;
        entry.status = user.status;
        entry.custom_status = user.custom_status;
        ++changed;
    }
    return changed;
}

std::string dm_row_label(const HalvicDm& dm) {
    if (dm.unread_count == 0) return dm.name;
    // The largest 64-bit count has 20 digits, so to_chars can't run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, dm.unread_count).ptr;
    std::string label = dm.name + "  (";
    // to_chars writes no terminator, so the end pointer bounds the text. Name "Team" with 3 unread
    // becomes "Team  (3)".
    label.append(digits, end);
    label += ")";
    return label;
}

bool apply_message_event_dm(std::vector<HalvicDm>& dms, const json::Value& event) {
    if (!event.is_object()) return false;
    const auto member = event.find("dm");
    if (member == event.end()) return false;
    auto dm = read_dm_from_value(*member);
    if (!dm.ok()) return false;
    // Erasing before inserting moves the conversation up and drops duplicates: c arriving in a, b,
    // c gives c, a, b. The lambda reads dm->id, so the record is moved from afterwards.
    std::erase_if(dms, [&](const HalvicDm& held) { return held.id == dm->id; });
    dms.insert(dms.begin(), std::move(dm).value());
    return true;
}

void apply_opened_dm(std::vector<HalvicDm>& dms, HalvicDm dm) {
    // Stops at the first match and keeps its place: opening b in a, b, c leaves the order as it
    // was, while a new d gives d, a, b, c.
    const auto it = std::find_if(dms.begin(), dms.end(), [&](const HalvicDm& held) { return held.id == dm.id; });
    if (it != dms.end()) {
        *it = std::move(dm);
    } else {
        dms.insert(dms.begin(), std::move(dm));
    }
}

// True means the conversation was found, even if its count was already zero; its dm_row_label is
// then the bare name.
bool mark_dm_read(std::vector<HalvicDm>& dms, std::string_view dm_id) {
    const auto it = std::find_if(dms.begin(), dms.end(), [&](const HalvicDm& held) { return held.id == dm_id; });
    if (it == dms.end()) return false;
    it->unread_count = 0;
    return true;
}

}  // namespace halvic
