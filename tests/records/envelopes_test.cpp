// The bootstrap reply and every request's envelope, the parsed-value replies of sign-in,
// registration and invite creation, and round trips of the cached records and of a whole
// bootstrap reply.
#include <limits>

#include <gtest/gtest.h>

#include "case_table.h"
#include "records/envelopes.h"

namespace halvic {
namespace {

using testing::Input;
using testing::read_as;
using testing::TrickleSource;

// An empty error_start accepts any failure text, because the empty prefix matches at position 0.
struct EnvelopeCase {
    std::string json;
    bool ok;
    const char* error_start = "";
};

// Reads each text through the request's own entry point, trickled like a reply body.
template <class T>
void expect_envelope(Result<T, ReadError> (*reader)(json::ByteSource&), std::initializer_list<EnvelopeCase> cases) {
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.json);
        // Each case gets a fresh body, since reading uses it up.
        TrickleSource body(c.json);
        auto read = reader(body);
        // A wrong outcome leaves this helper at once, so the cases after it go unchecked, while
        // the calling test carries on.
        ASSERT_EQ(read.ok(), c.ok) << (read.ok() ? "read, but should fail" : read.error().text);
        if (!read.ok()) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix check.
            EXPECT_EQ(read.error().text.rfind(c.error_start, 0), 0u) << read.error().text;
            EXPECT_NE(read.error().text.find(" at line "), std::string::npos) << read.error().text;
        }
    }
}

template <class T>
T read_reply(Result<T, ReadError> (*reader)(json::ByteSource&), std::string_view text) {
    TrickleSource body(text);
    auto read = reader(body);
    // A fatal assertion cannot stand in a function that returns a value. A failure is therefore
    // recorded, and the caller's checks go on with an empty T.
    EXPECT_TRUE(read.ok()) << read.error().text;
    return read.ok() ? *read : T{};
}

TEST(BootstrapReply, Cases) {
    // No member is required, so {} and [] both pass. Null is accepted for registration_open,
    // csrf_token and user but refused for authenticated, servers and voice_rooms. An error deep
    // inside a nested record fails the whole reply. The body is checked to its end, where only
    // white space may follow. An unknown value nested 1000 deep is still skipped, unlike in the
    // session token reply, which has a nesting limit. A ninth array element is reported as
    // trailing characters.
    expect_envelope(read_bootstrap_response_from_stream, {
        {"{}", true},
        {"[]", true},
        {R"({"authenticated":true})", true},
        {R"({"registration_open":null,"csrf_token":null,"user":null})", true},
        {R"({"authenticated":null})", false, "invalid type: null, expected a boolean"},
        {R"({"voice_rooms":null})", false, "invalid type: null, expected a map"},
        {R"({"servers":null})", false, "invalid type: null, expected a sequence"},
        {R"({"servers":[{"id":"s"},null]})", false, "invalid type: null, expected struct HalvicServer"},
        {R"({"servers":[{"channels":[{"position":1e2}]}]})", false, "invalid type: floating point"},
        {R"({"dms":[{"unread_count":-1}]})", false, "invalid value"},
        {R"({"voice_rooms":{"c1":[{"muted":true,"muted":false}]}})", false, "duplicate field `muted`"},
        {R"({"authenticated":true,"authenticated":true})", false, "duplicate field `authenticated`"},
        {R"({"authenticated":true} {})", false, "trailing characters"},
        {R"({"authenticated":true}x)", false, "trailing characters"},
        {"{\"authenticated\":true} \r\n\t", true},
        {"{\"x\":" + testing::nested("[", "]", 1000) + ",\"authenticated\":true}", true},
        {R"([true,false,"t",null,[],[],[],{}])", true},
        {R"([true,false,"t",null,[],[],[],{},1])", false, "trailing characters"},
        {"null", false, "invalid type: null, expected struct BootstrapResponse"},
        {R"("ok")", false, "invalid type: string \"ok\", expected struct BootstrapResponse"},
        {"", false},
        {R"({"authenticated":true)", false},
    });

    const auto empty = read_reply(read_bootstrap_response_from_stream, "{}");
    EXPECT_EQ(empty, BootstrapResponse{});
    EXPECT_FALSE(empty.authenticated);
    EXPECT_FALSE(empty.registration_open.has_value()) << "none counts as open";

    // A false that was sent has to stay apart from an absent member, because the absent one counts
    // as open.
    const auto closed = read_reply(read_bootstrap_response_from_stream, R"({"registration_open":false})");
    EXPECT_EQ(closed.registration_open, false);

    // Room ids are map keys, not record members: giving c2 twice is no error, and the later list
    // replaces the first, so u is gone and v remains. c1 keeps its entry although nobody is in it.
    const auto rooms = read_reply(read_bootstrap_response_from_stream,
                                  R"({"authenticated":true,"voice_rooms":{"c1":[],"c2":[["u"]],"c2":[["v"]]}})");
    EXPECT_TRUE(rooms.voice_rooms.at("c1").empty());
    EXPECT_EQ(rooms.voice_rooms.at("c2").at(0).user_id, "v");
}

TEST(BootstrapReply, StreamFailureFailsTheRead) {
    json::ChunkedSource body;
    // The text breaks off inside the first server, after authenticated has been read in full. The
    // result must be an error, not a reply made of the part that arrived.
    body.push(R"({"authenticated":true,"servers":[{"id":"s")");
    body.fail("connection reset");
    EXPECT_FALSE(read_bootstrap_response_from_stream(body).ok());
}

TEST(ReplyEnvelopes, DefaultedMembers) {
    // A missing list is left empty, but null is refused, and so is a repeated member even when
    // both lists are empty.
    expect_envelope(read_friends_resp_from_stream, {
        {"{}", true},
        {"[]", true},
        {R"({"friends":[{"id":"f"}]})", true},
        {R"({"friends":null})", false, "invalid type: null, expected a sequence"},
        {R"({"friends":[],"friends":[]})", false, "duplicate field `friends`"},
        {R"({"friends":[{"online":"x"}]})", false, "invalid type: string"},
        {"null", false, "invalid type: null, expected struct Resp"},
        {"[[],[]]", false, "trailing characters"},
    });
    // By position has_more comes before messages, so an array that holds only the message list
    // fails at the boolean.
    expect_envelope(read_message_page_resp_from_stream, {
        {R"({"messages":[]})", true},
        {R"([true,[{"id":"m"}]])", true},
        {R"({"has_more":1})", false, "invalid type: integer `1`, expected a boolean"},
        {R"([[{"id":"m"}]])", false, "invalid type: sequence, expected a boolean"},
        {R"({"has_more":true,"messages":[{"id":"a"},{"author":null}]})", false, "invalid type: null"},
        {R"({"messages":null})", false, "invalid type: null, expected a sequence"},
    });
    expect_envelope(read_pinned_messages_resp_from_stream, {
        {R"({"messages":[{"pinned":true}]})", true},
        {"[]", true},
        {R"({"messages":[null]})", false, "invalid type: null, expected struct HalvicMessage"},
    });
    expect_envelope(read_search_resp_from_stream, {
        {R"({"results":[{}]})", true},
        {R"({"results":null})", false, "invalid type: null, expected a sequence"},
    });
    expect_envelope(read_discover_resp_from_stream, {
        {R"({"servers":[{"id":"s","member_count":3}]})", true},
        {R"({"servers":[{"member_count":-1}]})", false, "invalid value"},
        {R"({"servers":[{"member_count":2.5}]})", false, "invalid type: floating point"},
    });
    expect_envelope(read_server_details_resp_from_stream, {
        {R"({"members":[{"id":"u"}]})", true},
        {R"({"members":{}})", false, "invalid type: map, expected a sequence"},
    });

    // A page that says nothing about further messages reads has_more as false.
    const auto page = read_reply(read_message_page_resp_from_stream, R"({"messages":[]})");
    EXPECT_FALSE(page.has_more);
    const auto older = read_reply(read_message_page_resp_from_stream, R"([true,[{"id":"m"}]])");
    EXPECT_TRUE(older.has_more);
    EXPECT_EQ(older.messages.at(0).id, "m");
    // Here messages is an unknown key and is skipped without an error, which leaves results empty.
    EXPECT_TRUE(read_reply(read_search_resp_from_stream, R"({"messages":[{}]})").results.empty())
        << "search hits are under \"results\"";
    EXPECT_EQ(read_reply(read_server_details_resp_from_stream, R"({"members":[{"id":"u"}]})").members.at(0).id, "u");
}

TEST(ReplyEnvelopes, RequiredMembers) {
    // The member must be present, and the failure text depends on the form: {} reports a missing
    // field, [] a length of 0. Null is handed to the record's own reading and fails there by type,
    // while an empty object is enough, as the record's fields all have defaults.
    expect_envelope(read_dm_resp_from_stream, {
        {R"({"dm":{}})", true},
        {"{}", false, "missing field `dm`"},
        {"[]", false, "invalid length 0, expected struct Resp with 1 element"},
        {R"({"dm":null})", false, "invalid type: null, expected struct HalvicDm"},
        {R"([{"id":"d"}])", true},
    });
    expect_envelope(read_profile_resp_from_stream, {
        {R"({"user":{"id":"u"}})", true},
        {R"({"profile":{}})", false, "missing field `user`"},
        {R"({"user":null})", false, "invalid type: null, expected struct HalvicUser"},
    });
    expect_envelope(read_server_resp_from_stream, {
        {R"({"server":{"id":"s"}})", true},
        {"{}", false, "missing field `server`"},
        {"[]", false, "invalid length 0, expected struct Resp with 1 element"},
        {R"({"server":{"id":"s"},"server":{"id":"t"}})", false, "duplicate field `server`"},
    });
    // In the object form the channel may be missing or null. The array form needs both elements: a
    // lone server fails with length 1, and null has to hold the channel's place.
    expect_envelope(read_channel_created_resp_from_stream, {
        {R"({"server":{"id":"s"}})", true},
        {R"({"server":{"id":"s"},"channel":null})", true},
        {R"({"server":{"id":"s"},"channel":{"id":"c"}})", true},
        {R"({"channel":{"id":"c"}})", false, "missing field `server`"},
        {R"([{"id":"s"}])", false, "invalid length 1, expected struct Resp with 2 elements"},
        {"[]", false, "invalid length 0, expected struct Resp with 2 elements"},
        {R"([{"id":"s"},null])", true},
        {R"({"server":null})", false, "invalid type: null, expected struct HalvicServer"},
        {R"({"server":{},"channel":"c"})", false, "invalid type: string \"c\", expected struct HalvicChannel"},
    });
    // The expected type is called UpResp in these failure texts, not Resp as for dm and server.
    expect_envelope(read_up_resp_from_stream, {
        {R"({"file":{"id":"f","url":"/f","name":"a.png","size":12}})", true},
        {"{}", false, "missing field `file`"},
        {"[]", false, "invalid length 0, expected struct UpResp with 1 element"},
        {"null", false, "invalid type: null, expected struct UpResp"},
        {R"({"file":null})", false, "invalid type: null, expected struct HalvicAttachment"},
    });

    const auto created = read_reply(read_channel_created_resp_from_stream, R"({"server":{"id":"s"}})");
    EXPECT_EQ(created.server.id, "s");
    EXPECT_FALSE(created.channel.has_value());
    const auto with_channel = read_reply(read_channel_created_resp_from_stream, R"([{"id":"s"},{"id":"c"}])");
    EXPECT_EQ(with_channel.channel->id, "c");
    // Envelope and record may differ in form: the file is given by position inside an object, with
    // size as its fourth element.
    EXPECT_EQ(read_reply(read_up_resp_from_stream, R"({"file":["f","/f","a.png",12]})").file.size, 12u);
}

TEST(ParsedReplies, SessionTokens) {
    struct Case {
        std::string body;
        bool ok;
        std::string session;
        std::optional<std::string> csrf;
    };
    // These rules are looser than those of the envelopes above: a repeated session_token is no
    // error and the last one counts, and a csrf_token of the wrong type is treated as absent. The
    // session_token has to be a text but may be empty. The nesting limit includes the outer
    // object: with 127 arrays the depth is 128 and the read fails, with 126 it is 127 and passes.
    const Case cases[] = {
        {R"({"session_token":"s","csrf_token":"c"})", true, "s", "c"},
        {R"({"session_token":""})", true, "", std::nullopt},
        {R"({"session_token":"s","csrf_token":5})", true, "s", std::nullopt},
        {R"({"session_token":"s","csrf_token":null})", true, "s", std::nullopt},
        {R"({"session_token":"a","session_token":"b"})", true, "b", std::nullopt},
        {R"({"session_token":"s","x":{"y":[1]}})", true, "s", std::nullopt},
        {R"({"session_token":5})", false, "", std::nullopt},
        {R"({"session_token":null})", false, "", std::nullopt},
        {R"({"csrf_token":"c"})", false, "", std::nullopt},
        {R"(["s"])", false, "", std::nullopt},
        {"", false, "", std::nullopt},
        {"<html>", false, "", std::nullopt},
        {R"({"session_token":"s"} x)", false, "", std::nullopt},
        {"{\"session_token\":\"s\",\"x\":" + testing::nested("[", "]", 127) + "}", false, "", std::nullopt},
        {"{\"session_token\":\"s\",\"x\":" + testing::nested("[", "]", 126) + "}", true, "s", std::nullopt},
    };
    for (const Case& c : cases) {
        auto tokens = read_session_tokens(c.body);
        // Ends the whole test on a wrong outcome, so a failure in one row hides the rows after it.
        ASSERT_EQ(tokens.ok(), c.ok) << c.body;
        if (tokens.ok()) {
            EXPECT_EQ(*tokens, (SessionTokens{c.session, c.csrf})) << c.body;
        }
    }
    // Pins the exact wording, so a change to one of these four texts has to be made here as well.
    EXPECT_EQ(kSignInReplyFailedText, "Sitzungs-Token fehlte in Antwort.");
    EXPECT_EQ(kRegistrationReplyFailedText, "Registrierung unvollständig.");
    EXPECT_EQ(kInvalidServerReplyText, "Ungültige Serverantwort.");
    EXPECT_EQ(kInvalidUploadReplyText, "Ungültige Upload-Antwort.");
}

TEST(ParsedReplies, InviteCode) {
    // The code is looked up under invite and has to be a text. An empty text is still a code, not
    // an absence. A wrong type, a missing level, an array around the object or anything but white
    // space after it gives none.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"invite":{"code":"abc","uses":0}})", "abc"},
        {R"({"invite":{"code":""}})", ""},
        {R"({"invite":{"code":5}})", std::nullopt},
        {R"({"invite":{"code":null}})", std::nullopt},
        {R"({"invite":"abc"})", std::nullopt},
        {R"({"code":"abc"})", std::nullopt},
        {R"([{"invite":{"code":"abc"}}])", std::nullopt},
        {"not json", std::nullopt},
        {R"({"invite":{"code":"abc"}}{})", std::nullopt},
    };
    for (const auto& [body, code] : cases) EXPECT_EQ(read_invite_code(body), code) << body;
}

// Every field away from its empty value, with texts that need escaping and the extreme
// numbers, so that a round trip shows each field written and read back.
HalvicUser full_user(std::string id) {
    // Filled by position, so the values must follow the field order of HalvicUser. The quote,
    // backslash, line break and control character need escaping in JSON. The id comes from the
    // caller, so that several users within one record can be told apart.
    return HalvicUser{id,          "name\"q\\",  "Disp\n\xC3\xA9", "e@x.example", "/a.png", "#112233", "bio\x01",
                      "sie/ihr",   "idle",      "\xF0\x9F\x9A\xB2", "admin",       false,    "Nick",    "#ffffff",
                      "Mitglied"};
}

HalvicServer full_server() {
    HalvicServer s;
    s.id = "s1";
    s.name = "Server";
    s.description = "desc";
    s.icon_url = "/icon.png";
    s.banner_color = "#abcdef";
    s.owner_id = "u1";
    s.is_public = false;
    // The largest unsigned value would be rounded if it passed through a double on the way.
    s.member_count = std::numeric_limits<std::uint64_t>::max();
    // The second category has an empty name and absent optionals, so one list holds both a full
    // and a sparse entry.
    s.categories = {{"k1", "s1", "Allgemein", -3}, {"k2", std::nullopt, "", std::nullopt}};
    s.channels = {{"c1", "s1", "k1", "text", "general", "topic", true, std::numeric_limits<std::int32_t>::min()},
                  {"c2", std::nullopt, std::nullopt, "voice", "Talk", std::nullopt, std::nullopt, std::nullopt}};
    // A count of 0, an empty key and a key that names no channel of this server all have to
    // survive, so neither writing nor reading may drop such entries.
    s.unread_by_channel = {{"c1", 0}, {"", 4}, {"gone", std::numeric_limits<std::uint64_t>::max()}};
    s.mentions_by_channel = {{"c1", 1}};
    return s;
}

HalvicDm full_dm() {
    // A default user stands among the participants to show that an empty record inside a list is
    // kept.
    return HalvicDm{"d1", "dm", "Ann & Bo", full_user("r"), {full_user("p1"), HalvicUser{}}, 7, "zuletzt"};
}

HalvicFriend full_friend() {
    return HalvicFriend{"f1", "kai", "Kai", "/k.png", "#010203", "dnd", "weg", true, "pending_incoming"};
}

template <class T>
void expect_round_trip(const T& record) {
    std::string text;
    // The record is written once and the same text goes through each input kind, so a form that
    // just one of them refuses shows up here.
    records::append_json(text, record);
    for (Input input : testing::kEveryInput) {
        SCOPED_TRACE(std::string(testing::input_name(input)) + ": " + text);
        auto back = read_as<T>(input, text);
        ASSERT_TRUE(back.ok()) << back.error().text;
        EXPECT_EQ(*back, record);
    }
}

TEST(CachedRecords, RoundTrips) {
    // The records go through both full and with defaults. The full ones show that values survive,
    // the default ones that absent fields come back absent and not as zero or an empty text.
    expect_round_trip(full_server());
    expect_round_trip(HalvicServer{});
    expect_round_trip(full_dm());
    expect_round_trip(HalvicDm{});
    expect_round_trip(full_friend());
    expect_round_trip(HalvicFriend{});
    expect_round_trip(full_server().categories);
    expect_round_trip(full_server().channels);

    std::string text;
    records::append_json(text, HalvicServer{});
    // A round trip alone would not notice a changed layout, so the exact text is pinned too:
    // absent optionals are written as null, empty lists and maps as empty brackets, and the keys
    // are not sorted by name.
    EXPECT_EQ(text,
              R"({"id":"","name":"","description":null,"icon_url":null,"banner_color":null,"owner_id":null,)"
              R"("is_public":null,"member_count":null,"categories":[],"channels":[],"unread_by_channel":{},)"
              R"("mentions_by_channel":{}})");
    // append_json adds to the end of the text, so it has to be emptied before the next record is
    // written.
    text.clear();
    records::append_json(text, full_server().channels);
    // Only the start of the text is compared, up to the comma after the first channel. The
    // smallest 32-bit position must appear with all its digits.
    EXPECT_EQ(text.rfind(R"([{"id":"c1","server_id":"s1","category_id":"k1","type":"text","name":"general",)"
                         R"("topic":"topic","read_only":true,"position":-2147483648},)",
                         0),
              0u)
        << text;
    text.clear();
    records::append_json(text, HalvicDm{});
    EXPECT_EQ(text,
              R"({"id":"","type":"","name":"","recipient":null,"participants":[],"unread_count":0,)"
              R"("last_message_preview":null})");
    text.clear();
    records::append_json(text, HalvicFriend{});
    // The optional online is written as null, while relationship is a plain text and is written
    // empty.
    EXPECT_EQ(text,
              R"({"id":"","username":"","display_name":"","avatar_url":null,"banner_color":null,"status":null,)"
              R"("custom_status":null,"online":null,"relationship":""})");
}

TEST(BootstrapReply, WholeReplyRoundTrip) {
    // The four flags alternate, so two neighbours swapped on the writing or the reading side alone
    // would be noticed.
    HalvicVoiceParticipant p{"u1", "kai", "Kai", std::nullopt, "#000000", true, false, true, false};
    // Filled by position in the order of the array form: authenticated, registration_open,
    // csrf_token, user, servers, dms, friends, voice_rooms. Servers, friends and room c2 each pair
    // a full record with a default one, and the room without participants has to keep its entry.
    const BootstrapResponse reply{
        true,
        false,
        std::string("csrf"),
        full_user("me"),
        {full_server(), HalvicServer{}},
        {full_dm()},
        {full_friend(), HalvicFriend{}},
        {{"c2", {p, HalvicVoiceParticipant{}}}, {"empty", {}}},
    };

    std::string text;
    records::append_json(text, reply);
    // The same text is read from a trickled body first and in one piece afterwards. A failure of
    // the first read alone points to a value split between two pieces.
    TrickleSource body(text);
    auto back = read_bootstrap_response_from_stream(body);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(*back, reply);

    json::MemorySource whole(text);
    auto again = read_bootstrap_response_from_stream(whole);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, reply);
}

}  // namespace
}  // namespace halvic
