// The outer records of the service's REST replies: the bootstrap reply, the envelope each
// request reads its reply into ("Resp"; "UpResp" for the upload), and the three replies
// that are looked up in a parsed value (sign-in, registration, invite creation).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/attachment.h"
#include "records/channel.h"
#include "records/friend.h"
#include "records/message.h"
#include "records/record_io.h"
#include "records/server.h"
#include "records/user.h"
#include "records/voice.h"

namespace halvic {

// GET /api/bootstrap. Every field is defaulted: {} is a reply that is not authenticated.
struct BootstrapResponse {
    bool authenticated = false;
    std::optional<bool> registration_open;  // none counts as open
    std::optional<std::string> csrf_token;
    std::optional<HalvicUser> user;
    std::vector<HalvicServer> servers;
    std::vector<HalvicDm> dms;
    std::vector<HalvicFriend> friends;
    VoiceRooms voice_rooms;

    bool operator==(const BootstrapResponse&) const = default;
};

// The envelopes: one struct per reply shape, each named "Resp" in read failures.
struct FriendsResp {  // GET /api/friends
    std::vector<HalvicFriend> friends;
    bool operator==(const FriendsResp&) const = default;
};
struct MessagePageResp {  // GET /api/channels/{id}/messages?limit=60
    bool has_more = false;
    std::vector<HalvicMessage> messages;
    bool operator==(const MessagePageResp&) const = default;
};
struct PinnedMessagesResp {  // GET /api/channels/{id}/messages?pinned=1
    std::vector<HalvicMessage> messages;
    bool operator==(const PinnedMessagesResp&) const = default;
};
struct SearchResp {  // GET /api/search
    std::vector<HalvicMessage> results;
    bool operator==(const SearchResp&) const = default;
};
struct DiscoverResp {  // GET /api/servers/discover
    std::vector<HalvicDiscoverServer> servers;
    bool operator==(const DiscoverResp&) const = default;
};
struct ServerDetailsResp {  // GET /api/servers/{id}/details
    std::vector<HalvicUser> members;
    bool operator==(const ServerDetailsResp&) const = default;
};
struct DmResp {  // POST /api/dms; "dm" required
    HalvicDm dm;
    bool operator==(const DmResp&) const = default;
};
struct ProfileResp {  // PATCH /api/users/me; "user" required
    HalvicUser user;
    bool operator==(const ProfileResp&) const = default;
};
// GET /api/servers/{id}/summary, POST /api/servers, POST /api/invites/{code}/join and
// POST /api/servers/{id}/join-public all answer with this one shape; "server" required.
struct ServerResp {
    HalvicServer server;
    bool operator==(const ServerResp&) const = default;
};
// POST /api/servers/{id}/channels: "server" required; "channel" may be left out of the
// object form (none) but must stand in the array form.
struct ChannelCreatedResp {
    HalvicServer server;
    std::optional<HalvicChannel> channel;
    bool operator==(const ChannelCreatedResp&) const = default;
};
struct UpResp {  // POST /api/upload; "file" required
    HalvicAttachment file;
    bool operator==(const UpResp&) const = default;
};

namespace records {
HALVIC_DESCRIBED_RECORD(BootstrapResponse);
HALVIC_DESCRIBED_RECORD(FriendsResp);
HALVIC_DESCRIBED_RECORD(MessagePageResp);
HALVIC_DESCRIBED_RECORD(PinnedMessagesResp);
HALVIC_DESCRIBED_RECORD(SearchResp);
HALVIC_DESCRIBED_RECORD(DiscoverResp);
HALVIC_DESCRIBED_RECORD(ServerDetailsResp);
HALVIC_DESCRIBED_RECORD(DmResp);
HALVIC_DESCRIBED_RECORD(ProfileResp);
HALVIC_DESCRIBED_RECORD(ServerResp);
HALVIC_DESCRIBED_RECORD(ChannelCreatedResp);
HALVIC_DESCRIBED_RECORD(UpResp);
}  // namespace records

// Whole-reply readers: the record, then only white space up to the end of the body.
Result<BootstrapResponse, ReadError> read_bootstrap_response_from_stream(json::ByteSource& body);
Result<FriendsResp, ReadError> read_friends_resp_from_stream(json::ByteSource& body);
Result<MessagePageResp, ReadError> read_message_page_resp_from_stream(json::ByteSource& body);
Result<PinnedMessagesResp, ReadError> read_pinned_messages_resp_from_stream(json::ByteSource& body);
Result<SearchResp, ReadError> read_search_resp_from_stream(json::ByteSource& body);
Result<DiscoverResp, ReadError> read_discover_resp_from_stream(json::ByteSource& body);
Result<ServerDetailsResp, ReadError> read_server_details_resp_from_stream(json::ByteSource& body);
Result<DmResp, ReadError> read_dm_resp_from_stream(json::ByteSource& body);
Result<ProfileResp, ReadError> read_profile_resp_from_stream(json::ByteSource& body);
Result<ServerResp, ReadError> read_server_resp_from_stream(json::ByteSource& body);
Result<ChannelCreatedResp, ReadError> read_channel_created_resp_from_stream(json::ByteSource& body);
Result<UpResp, ReadError> read_up_resp_from_stream(json::ByteSource& body);

// The fixed texts with which the requests report a reply that failed to read.
inline constexpr std::string_view kInvalidServerReplyText = "Ung\xC3\xBCltige Serverantwort.";  // bootstrap
inline constexpr std::string_view kInvalidUploadReplyText = "Ung\xC3\xBCltige Upload-Antwort.";
inline constexpr std::string_view kSignInReplyFailedText = "Sitzungs-Token fehlte in Antwort.";
inline constexpr std::string_view kRegistrationReplyFailedText = "Registrierung unvollst\xC3\xA4ndig.";

// The sign-in and registration reply: an object with a string "session_token" (the empty
// string included); "csrf_token" is taken only when it is a string.
struct SessionTokens {
    std::string session_token;
    std::optional<std::string> csrf_token;
    bool operator==(const SessionTokens&) const = default;
};
Result<SessionTokens, ReadError> read_session_tokens(std::string_view body);

// The invite-creation reply: {"invite": {"code": "..."}}; any other shape gives none.
std::optional<std::string> read_invite_code(std::string_view body);

}  // namespace halvic
