/*
 * Binds each outer reply record to the JSON keys it is read from and supplies one reader per
 * record. A description_of specialization returns a static table of key and member pairs, written
 * out for the bootstrap reply and stamped out by a macro for the envelopes; the stream readers
 * just name the record type and leave the parsing to records::read_document. Session tokens and
 * the invite code go another way: the body is parsed into a json::Value and the wanted members are
 * looked up by hand, so other members of the reply are not checked against a record.
 */
#include "records/envelopes.h"

#include <array>

#include "records/json_value.h"

namespace halvic {

namespace records {
using FK = FieldKind;

template <>
const RecordDescription<BootstrapResponse>& description_of<BootstrapResponse>() {
    // std::array deduces its length from the list, so a new field needs no count, but all entries
    // must have one type. No entry is flagged Required, in keeping with a record whose members all
    // have defaults.
    static constexpr std::array fields{
        field<&BootstrapResponse::authenticated>("authenticated"),
        field<&BootstrapResponse::registration_open>("registration_open"),
        field<&BootstrapResponse::csrf_token>("csrf_token"),
        field<&BootstrapResponse::user>("user"),
        field<&BootstrapResponse::servers>("servers"),
        field<&BootstrapResponse::dms>("dms"),
        field<&BootstrapResponse::friends>("friends"),
        field<&BootstrapResponse::voice_rooms>("voice_rooms"),
    };
    // Static because the function hands out a reference to it.
    static constexpr RecordDescription<BootstrapResponse> description{"BootstrapResponse", fields};
    return description;
}

// Every request's envelope bears the one name "Resp".
#define HALVIC_ENVELOPE(Type, TypeName, ...)                                  \
    template <>                                                               \
    const RecordDescription<Type>& description_of<Type>() {                  \
        static constexpr std::array fields{__VA_ARGS__};                      \
        static constexpr RecordDescription<Type> description{TypeName, fields}; \
        return description;                                                   \
    }

// Envelopes around a list or a flag pass no field kind, while those around a single record flag it
// Required, so a reply without the record fails instead of yielding a default one.
HALVIC_ENVELOPE(FriendsResp, "Resp", field<&FriendsResp::friends>("friends"))
HALVIC_ENVELOPE(MessagePageResp, "Resp", field<&MessagePageResp::has_more>("has_more"),
                field<&MessagePageResp::messages>("messages"))
HALVIC_ENVELOPE(PinnedMessagesResp, "Resp", field<&PinnedMessagesResp::messages>("messages"))
HALVIC_ENVELOPE(SearchResp, "Resp", field<&SearchResp::results>("results"))
HALVIC_ENVELOPE(DiscoverResp, "Resp", field<&DiscoverResp::servers>("servers"))
HALVIC_ENVELOPE(ServerDetailsResp, "Resp", field<&ServerDetailsResp::members>("members"))
HALVIC_ENVELOPE(DmResp, "Resp", field<&DmResp::dm>("dm", {FK::Required}))
HALVIC_ENVELOPE(ProfileResp, "Resp", field<&ProfileResp::user>("user", {FK::Required}))
HALVIC_ENVELOPE(ServerResp, "Resp", field<&ServerResp::server>("server", {FK::Required}))
HALVIC_ENVELOPE(ChannelCreatedResp, "Resp", field<&ChannelCreatedResp::server>("server", {FK::Required}),
                field<&ChannelCreatedResp::channel>("channel", {FK::Required}))
HALVIC_ENVELOPE(UpResp, "UpResp", field<&UpResp::file>("file", {FK::Required}))

#undef HALVIC_ENVELOPE
}  // namespace records

// Takes the byte source itself because the record must fill the whole body. With a ChunkedSource
// the call can't succeed before the producer has called finish(), as the end of the input has to
// be seen.
Result<BootstrapResponse, ReadError> read_bootstrap_response_from_stream(json::ByteSource& body) {
    return records::read_document<BootstrapResponse>(body);
}
Result<FriendsResp, ReadError> read_friends_resp_from_stream(json::ByteSource& body) {
    return records::read_document<FriendsResp>(body);
}
Result<MessagePageResp, ReadError> read_message_page_resp_from_stream(json::ByteSource& body) {
    return records::read_document<MessagePageResp>(body);
}
Result<PinnedMessagesResp, ReadError> read_pinned_messages_resp_from_stream(json::ByteSource& body) {
    return records::read_document<PinnedMessagesResp>(body);
}
Result<SearchResp, ReadError> read_search_resp_from_stream(json::ByteSource& body) {
    return records::read_document<SearchResp>(body);
}
Result<DiscoverResp, ReadError> read_discover_resp_from_stream(json::ByteSource& body) {
    return records::read_document<DiscoverResp>(body);
}
Result<ServerDetailsResp, ReadError> read_server_details_resp_from_stream(json::ByteSource& body) {
    return records::read_document<ServerDetailsResp>(body);
}
Result<DmResp, ReadError> read_dm_resp_from_stream(json::ByteSource& body) {
    return records::read_document<DmResp>(body);
}
Result<ProfileResp, ReadError> read_profile_resp_from_stream(json::ByteSource& body) {
    return records::read_document<ProfileResp>(body);
}
Result<ServerResp, ReadError> read_server_resp_from_stream(json::ByteSource& body) {
    return records::read_document<ServerResp>(body);
}
Result<ChannelCreatedResp, ReadError> read_channel_created_resp_from_stream(json::ByteSource& body) {
    return records::read_document<ChannelCreatedResp>(body);
}
Result<UpResp, ReadError> read_up_resp_from_stream(json::ByteSource& body) {
    return records::read_document<UpResp>(body);
}

// A failure to parse is passed on with its own error; the two checks after it add their own texts,
// so the caller can tell the three cases apart.
Result<SessionTokens, ReadError> read_session_tokens(std::string_view body) {
    auto parsed = json::parse_value(body);
    if (!parsed.ok()) return Failure{parsed.error()};
    const json::Value& reply = *parsed;
    // Tested before the lookup, so a body such as [] is reported as the wrong shape and not as a
    // missing token.
    if (!reply.is_object()) return Failure{ReadError{"the reply is not an object"}};
    const auto session = reply.find("session_token");
    // The end test must come first, since an iterator at the end may not be dereferenced.
    if (session == reply.end() || !session->is_string()) {
        return Failure{ReadError{"the reply has no session token"}};
    }
    SessionTokens tokens;
    tokens.session_token = session->get<std::string>();
    // Absent, null or of another type, the second token stays none without failing:
    // {"session_token":"a","csrf_token":null} gives "a" and none.
    if (const auto csrf = reply.find("csrf_token"); csrf != reply.end() && csrf->is_string()) {
        tokens.csrf_token = csrf->get<std::string>();
    }
    return tokens;
}

// Unlike read_session_tokens, this drops the reason: a parse error and a wrong shape both come
// back as none.
std::optional<std::string> read_invite_code(std::string_view body) {
    auto parsed = json::parse_value(body);
    // ok() guards the dereference to its right, so the order of the two tests matters.
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    const auto invite = parsed->find("invite");
    if (invite == parsed->end() || !invite->is_object()) return std::nullopt;
    const auto code = invite->find("code");
    if (code == invite->end() || !code->is_string()) return std::nullopt;
    // Returns its own string, because the parsed value that code points into ends with this
    // function.
    return code->get<std::string>();
}

}  // namespace halvic
