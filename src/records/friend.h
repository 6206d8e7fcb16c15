// HalvicFriend, one entry of the friends list (a friend or a friend request), and HalvicDm,
// one direct conversation; their readers, presence and tabs, and how the two lists change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_io.h"
#include "records/user.h"

namespace halvic {

struct HalvicFriend {
    std::string id;
    std::string username;
    std::string display_name;
    std::optional<std::string> avatar_url;
    std::optional<std::string> banner_color;
    std::optional<std::string> status;
    std::optional<std::string> custom_status;
    std::optional<bool> online;
    std::string relationship;  // "accepted", "pending_incoming", "pending", ...

    bool operator==(const HalvicFriend&) const = default;
};

struct HalvicDm {
    std::string id;
    std::string type;
    std::string name;
    std::optional<HalvicUser> recipient;
    std::vector<HalvicUser> participants;
    std::uint64_t unread_count = 0;
    std::optional<std::string> last_message_preview;

    bool operator==(const HalvicDm&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(HalvicFriend);
HALVIC_DESCRIBED_RECORD(HalvicDm);
}  // namespace records

// Readers
Result<std::vector<HalvicFriend>, ReadError> read_friend_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicFriend>, ReadError> read_friend_list_from_bytes(json::Tokenizer& in);
Result<HalvicDm, ReadError> read_dm_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicDm>, ReadError> read_dm_list_from_stream(json::Tokenizer& in);
Result<std::vector<HalvicDm>, ReadError> read_dm_list_from_bytes(json::Tokenizer& in);
Result<HalvicDm, ReadError> read_dm_from_value(const json::Value& value);

std::optional<std::size_t> match_friend_field(std::string_view key);
std::optional<std::size_t> match_dm_field(std::string_view key);

// The user presence rule on the friend's "online" and "status".
bool is_friend_online(const HalvicFriend& friend_entry);

// The tabs of the friends view; "Hinzufügen" lists no entries.
enum class FriendsTab : std::uint8_t { Online = 0, All = 1, Requests = 2, Add = 3 };
bool is_listed_in_tab(const HalvicFriend& friend_entry, FriendsTab tab);

// What a friend row offers: "Nachricht" for a friend, "Annehmen"/"Ablehnen" for a request
// sent to the user, the label "Ausstehend" for everything else.
enum class FriendRowOffer { Message, Answer, PendingLabel };
FriendRowOffer friend_row_offer(const HalvicFriend& friend_entry);

// The name a friend row shows: the display name unless it is empty, then the username.
std::string_view friend_shown_name(const HalvicFriend& friend_entry);

// A presence change: every friend with the user's id takes its online, status and custom
// status (none where the user has none). Returns how many friends changed.
std::size_t apply_presence(std::vector<HalvicFriend>& friends, const HalvicUser& user);

// The row label of a conversation: "{name}  ({unread})" while unread, else the name.
std::string dm_row_label(const HalvicDm& dm);

// The "dm" of a realtime new message: when the event has one that reads, every
// conversation with its id is removed and the new record put first. A missing, null or
// unreadable "dm" leaves the list unchanged. Returns whether the list changed.
bool apply_message_event_dm(std::vector<HalvicDm>& dms, const json::Value& event);
// The reply of opening a conversation: replaces the conversation with its id where it
// stands, or puts it first.
void apply_opened_dm(std::vector<HalvicDm>& dms, HalvicDm dm);
// Opening a conversation clears the unread count of the first one with its id.
bool mark_dm_read(std::vector<HalvicDm>& dms, std::string_view dm_id);

}  // namespace halvic
