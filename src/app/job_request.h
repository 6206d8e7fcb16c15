// JobRequest: every job the client can start, as a value. One alternative per job with
// its input values as members, in the order the job takes them; a starter turns the
// value into the running job, and a test's starter keeps the values to compare.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "backend/job_context.h"
#include "records/attachment.h"

namespace halvic {

// Holds exactly one alternative, and its type alone says which job is meant. Strings and lists are
// held by value, so a request does not depend on the state it was built from. A new job needs a
// nested struct with its own equality, an entry in Variant and a dispatch overload in
// ProductionJobStarter; without the overload the visit there does not compile.
struct JobRequest {
    // Session, account and friends.
    struct Bootstrap {
        OptionalToken session_token;
        // Every alternative needs this, because comparing two JobRequests goes through
        // std::variant, which compares the held values. Being defaulted, it takes in a newly added
        // member by itself.
        bool operator==(const Bootstrap&) const = default;
    };
    struct Login {
        std::string username;
        std::string password;
        bool operator==(const Login&) const = default;
    };
    // Four strings in a row: with positional braces a swapped display_name and email still
    // compile, so keep the order when building one.
    struct Register {
        std::string username;
        std::string display_name;
        std::string email;
        std::string password;
        bool operator==(const Register&) const = default;
    };
    struct Logout {
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const Logout&) const = default;
    };
    // The four texts share one type, so their order is not checked by the compiler either; the
    // tokens stay last.
    struct SaveProfile {
        std::string display_name;
        std::string status;
        std::string custom_status;
        std::string bio;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const SaveProfile&) const = default;
    };
    struct Friends {
        OptionalToken session_token;
        bool operator==(const Friends&) const = default;
    };
    struct AddFriend {
        std::string username;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const AddFriend&) const = default;
    };
    struct RespondFriend {
        std::string user_id;
        std::string action;  // "accept" or "decline"
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const RespondFriend&) const = default;
    };
    struct OpenDm {
        std::string user_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const OpenDm&) const = default;
    };

    // Messages.
    struct Messages {
        std::string channel_id;
        OptionalToken session_token;
        // Passed on unchanged by the starter, as an optional number and not as text.
        std::optional<std::int64_t> before;  // none: the newest page
        bool operator==(const Messages&) const = default;
    };
    struct Pins {
        std::string channel_id;
        OptionalToken session_token;
        bool operator==(const Pins&) const = default;
    };
    struct MarkRead {
        std::string channel_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const MarkRead&) const = default;
    };
    struct SendMessage {
        std::string channel_id;
        std::string content;
        // Attachment records, not file paths; a path goes into an Upload request.
        std::vector<HalvicAttachment> attachments;
        // None for a message that is not a reply.
        std::optional<std::string> reply_to_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const SendMessage&) const = default;
    };
    struct EditMessage {
        std::string message_id;
        std::string content;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const EditMessage&) const = default;
    };
    struct DeleteMessage {
        std::string message_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const DeleteMessage&) const = default;
    };
    // Unlike EditMessage and DeleteMessage, this also names the channel. Both ids are strings,
    // with the message id first.
    struct TogglePin {
        std::string message_id;
        std::string channel_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const TogglePin&) const = default;
    };
    struct ToggleReaction {
        std::string message_id;
        std::string emoji;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const ToggleReaction&) const = default;
    };
    struct PollVote {
        std::string message_id;
        // The initial value keeps a request built without an index comparable; an uninitialised
        // integer would make the equality meaningless.
        std::uint64_t option_index = 0;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const PollVote&) const = default;
    };
    struct CreatePoll {
        std::string channel_id;
        std::string question;
        std::vector<std::string> options;
        bool multi = false;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const CreatePoll&) const = default;
    };
    // `sequence` comes back with the result, so that only the newest search is shown.
    struct Search {
        // Stands first here, although request_search takes it last; the starter passes members by
        // name and so does the reordering. If searches 7 and 8 overlap and 7 answers last, the
        // number marks its result as the older one.
        std::uint64_t sequence = 0;
        std::string query;
        // Server and channel are independent optionals of the same type, so either can be given
        // without the other and a swap would compile.
        std::optional<std::string> server_id;
        std::optional<std::string> channel_id;
        OptionalToken session_token;
        bool operator==(const Search&) const = default;
    };
    struct Upload {
        std::string path;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const Upload&) const = default;
    };

    // Servers, channels and invites.
    struct Discover {
        OptionalToken session_token;
        bool operator==(const Discover&) const = default;
    };
    struct CreateServer {
        std::string name;
        std::string template_name;
        // Comes before the tokens here but after them in the call to request_create_server.
        bool is_public = false;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const CreateServer&) const = default;
    };
    struct ServerSummary {
        std::string server_id;
        OptionalToken session_token;
        bool operator==(const ServerSummary&) const = default;
    };
    struct Members {
        std::string server_id;
        OptionalToken session_token;
        bool operator==(const Members&) const = default;
    };
    struct CreateChannel {
        std::string server_id;
        std::string name;
        std::string channel_type;  // "text" or "voice"
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const CreateChannel&) const = default;
    };
    struct CreateInvite {
        std::string server_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const CreateInvite&) const = default;
    };
    struct JoinInvite {
        std::string code_or_link;  // as typed
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const JoinInvite&) const = default;
    };
    struct JoinPublic {
        std::string server_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const JoinPublic&) const = default;
    };
    struct LeaveServer {
        std::string server_id;
        OptionalToken session_token;
        OptionalToken csrf_token;
        bool operator==(const LeaveServer&) const = default;
    };

    // Images, the release check and the realtime connection.
    // Started only after the URL went into images_in_flight.
    struct FetchImage {
        std::string url;
        OptionalToken session_token;
        bool operator==(const FetchImage&) const = default;
    };
    struct UpdateCheck {
        bool manual = false;  // the user asked for it
        bool operator==(const UpdateCheck&) const = default;
    };
    // Advances the session generation, installs a fresh outbox and starts the realtime
    // thread of the new session.
    struct RealtimeSession {
        // A plain string where other requests have an OptionalToken: a realtime session cannot be
        // asked for with the token left as none.
        std::string session_token;
        bool operator==(const RealtimeSession&) const = default;
    };

    using Variant =
        std::variant<Bootstrap, Login, Register, Logout, SaveProfile, Friends, AddFriend, RespondFriend, OpenDm,
                     Messages, Pins, MarkRead, SendMessage, EditMessage, DeleteMessage, TogglePin, ToggleReaction,
                     PollVote, CreatePoll, Search, Upload, Discover, CreateServer, ServerSummary, Members,
                     CreateChannel, CreateInvite, JoinInvite, JoinPublic, LeaveServer, FetchImage, UpdateCheck,
                     RealtimeSession>;
    // There is no default constructor, so a request is always built from some alternative. The
    // starter moves the members out of this value, so a request kept for later comparison has to
    // be a separate copy.
    Variant value;

    // Implicit on purpose, so that callers can pass JobRequest::MarkRead{...} directly where a
    // JobRequest is expected. The first condition leaves copying and moving to the ordinary
    // constructors; since it is tested first, the second is not evaluated for JobRequest itself.
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, JobRequest> && std::is_constructible_v<Variant, T &&>)
    JobRequest(T&& v) : value(std::forward<T>(v)) {}

    // The kind counts as well as the members: Friends and Discover each hold just a session token,
    // yet with equal tokens the two requests differ.
    bool operator==(const JobRequest&) const = default;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    // Throws std::bad_variant_access when another alternative is held, so ask is<T>() first unless
    // the kind is known. The reference is valid only as long as this request lives and keeps its
    // alternative.
    template <class T>
    const T& as() const {
        return std::get<T>(value);
    }
};

}  // namespace halvic
