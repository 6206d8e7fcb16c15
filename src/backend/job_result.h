// JobResult: everything a job, the realtime thread or the release check hands back to
// the GUI thread, one value per outcome, applied there in arrival order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "records/attachment.h"
#include "records/channel.h"
#include "records/envelopes.h"
#include "records/friend.h"
#include "records/json_value.h"
#include "records/message.h"
#include "records/result.h"
#include "records/server.h"
#include "records/user.h"
#include "records/workspace.h"

namespace halvic {

// A downloaded and verified update waiting to be applied.
struct ReadyUpdate {
    std::string version;
    std::string path;  // the downloaded program file
    bool operator==(const ReadyUpdate&) const = default;
};

struct UpdateUpToDate {
    bool operator==(const UpdateUpToDate&) const = default;
};

// The outcome of a release check: up to date, a ready update, or an error text.
using UpdateOutcome = std::variant<UpdateUpToDate, ReadyUpdate, std::string>;

struct JobResult {
    struct BootstrapDone {
        Result<BootstrapResponse> outcome;
        // The failure was the connection's (no answer at all, or one broken off), not
        // the service's: the same request may well succeed later.
        bool unreachable = false;
        // A reply's servers copied once more on the job's thread, for the workspace cache;
        // empty when the job made none (the GUI thread then copies them itself).
        SharedServers server_copies = {};
    };
    struct LoggedIn {
        std::string session_token;
        std::optional<std::string> csrf_token;
    };
    struct AuthFailed {
        std::string error;
    };
    struct Notice {
        std::string text;
    };
    struct MessagesLoaded {
        std::string channel_id;
        std::vector<HalvicMessage> messages;
        bool older = false;     // asked for with a "before" value
        bool has_more = false;  // from the reply
    };
    struct PinsLoaded {
        std::string channel_id;
        std::vector<HalvicMessage> messages;
    };
    struct SearchLoaded {
        std::vector<HalvicMessage> messages;
        // The number the search was started with, so that an answer to an older query
        // that arrives late can be told apart and dropped.
        std::uint64_t sequence = 0;
    };
    struct UploadFinished {
        Result<HalvicAttachment> outcome;
    };
    struct FriendsLoaded {
        std::vector<HalvicFriend> friends;
    };
    struct DmOpened {
        HalvicDm dm;
    };
    struct ServerLoaded {
        HalvicServer server;
    };
    struct ChannelCreated {
        HalvicServer server;
        std::optional<HalvicChannel> channel;
    };
    struct ServerLeft {
        std::string server_id;
    };
    struct InviteLinkCreated {
        std::string link;
    };
    struct MembersLoaded {
        std::string server_id;
        std::vector<HalvicUser> members;
    };
    struct DiscoverLoaded {
        std::vector<HalvicDiscoverServer> servers;
    };
    struct ProfileSaved {
        HalvicUser user;
    };
    struct RealtimeConnected {
        bool connected = false;  // false: an attempt failed or a connection ended
    };
    struct RealtimeEvent {
        json::Value event;
    };
    struct ImageLoaded {
        std::string url;
        std::vector<std::uint8_t> rgba;  // 8-bit RGBA, row by row
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    struct ImageFailed {
        std::string url;
    };
    struct UpdateChecked {
        bool manual = false;  // the user asked for the check
        UpdateOutcome outcome;
    };

    // In this order; index() numbers the variants.
    using Variant = std::variant<BootstrapDone, LoggedIn, AuthFailed, Notice, MessagesLoaded, PinsLoaded,
                                 SearchLoaded, UploadFinished, FriendsLoaded, DmOpened, ServerLoaded,
                                 ChannelCreated, ServerLeft, InviteLinkCreated, MembersLoaded,
                                 DiscoverLoaded, ProfileSaved, RealtimeConnected, RealtimeEvent,
                                 ImageLoaded, ImageFailed, UpdateChecked>;
    Variant value;

    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, JobResult> && std::is_constructible_v<Variant, T &&>)
    JobResult(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T& as() const {
        return std::get<T>(value);
    }
    template <class T>
    T& as() {
        return std::get<T>(value);
    }
};

static_assert(std::variant_size_v<JobResult::Variant> == 22);

}  // namespace halvic
