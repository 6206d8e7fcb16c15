// Reads a generated bootstrap reply (200 servers of 50 channels, 500 conversations, 1,000
// friends; about 10 MB) from memory with the stream reader and, in the same run, with
// nlohmann::json::parse plus extraction into the same records, and prints both
// throughputs and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "nlohmann_extract.h"
#include "records/envelopes.h"

namespace {

using nlohmann::json;
using namespace halvic::bench;

// Splices n into one user object without escaping it, so n must hold nothing that JSON would need
// escaped; the callers pass decimal numbers. These are raw strings, so the backslashes around
// Nummer reach the body as they stand and become JSON escapes that a reader has to decode.
std::string user_json(const std::string& n) {
    return R"({"id":"u-)" + n + R"(-4f6c2a9e8b","username":"user)" + n + R"(","display_name":"Benutzer )" + n +
           R"(","email":"user)" + n + R"(@mail.example","avatar_url":"/avatars/)" + n +
           R"(.png","banner_color":"#3a7bd5","bio":"Hallo, ich bin \"Nummer\" )" + n +
           R"(","pronouns":null,"status":"online","custom_status":"Unterwegs 🚲","platform_role":null,)"
           R"("online":true,"nickname":null,"role_color":"#ff8800","role_name":"Mitglied"})";
}

// Composes the body by plain concatenation from loop indices, with nothing random, so two runs
// read the same bytes. Brackets opened in one piece are closed in a later one, so the pieces must
// keep their order.
std::string make_bootstrap() {
    // An ordinary literal, unlike the raw strings below, so its backslashes are doubled to leave a
    // JSON escape in the body: the line break arrives as a backslash and an n, since a bare
    // newline inside a string would be invalid JSON. The text is repeated in all 10,000 channels
    // and makes up most of the body.
    const std::string topic =
        "Hier geht es um alles rund um das Thema, bitte freundlich bleiben und keine Werbung posten. "
        "Regeln: 1) Respekt, 2) keine Spoiler ohne Markierung, 3) \\\"Zitate\\\" kennzeichnen. "
        "Sonderzeichen wie äöüß, € und 🚀 sind willkommen; Zeilenumbrüche\\nauch. "
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
        "et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut "
        "aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse. "
        "Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt mollit anim id est. "
        "Nemo enim ipsam voluptatem quia voluptas sit aspernatur aut odit aut fugit.";
    std::string out = R"({"authenticated":true,"registration_open":true,"csrf_token":"c5f0e1d2b3a4","user":)";
    out += user_json("0");
    out += R"(,"servers":[)";
    for (int s = 0; s < 200; ++s) {
        const std::string sid = "srv-" + std::to_string(s) + "-9a8b7c6d";
        if (s) out += ",";
        // The nested features object is not extracted into the record by extract_server, but a
        // parser still has to get past its array, object and null to reach the categories.
        out += R"({"id":")" + sid + R"(","name":"Server Nummer )" + std::to_string(s) +
               R"(","description":"Ein Server zum Testen","icon_url":"/icons/)" + std::to_string(s) +
               R"(.png","banner_color":"#224466","owner_id":"u-1","is_public":true,"member_count":)" +
               std::to_string(100 + s) + R"(,"features":{"beta":[1,2,{"x":null}]},"categories":[)";
        for (int k = 0; k < 5; ++k) {
            if (k) out += ",";
            out += R"({"id":"cat-)" + std::to_string(k) + R"(","server_id":")" + sid + R"(","name":"Kategorie )" +
                   std::to_string(k) + R"(","position":)" + std::to_string(k) + "}";
        }
        out += R"(],"channels":[)";
        // Grows in the same loop as the channels so that its keys are exactly their ids, and is
        // appended once the channels array is closed.
        std::string unread = "{";
        for (int c = 0; c < 50; ++c) {
            const std::string cid = "ch-" + std::to_string(s) + "-" + std::to_string(c);
            if (c) {
                out += ",";
                unread += ",";
            }
            // Channel 9, for example, gets category cat-4 (9 % 5) and type voice (9 % 10 == 9),
            // which makes five voice channels per server. Category ids repeat from server to
            // server; channel ids carry the server number and do not.
            out += R"({"id":")" + cid + R"(","server_id":")" + sid + R"(","category_id":"cat-)" +
                   std::to_string(c % 5) + R"(","type":")" + (c % 10 == 9 ? "voice" : "text") +
                   R"(","name":"kanal-)" + std::to_string(c) + R"(","topic":")" + topic +
                   R"(","read_only":false,"position":)" + std::to_string(c) + "}";
            // Zero counts are written as well: channel 7 gets 0 and channel 8 gets 1.
            unread += "\"" + cid + "\":" + std::to_string(c % 7);
        }
        unread += "}";
        out += R"(],"unread_by_channel":)" + unread + R"(,"mentions_by_channel":{"ch-)" + std::to_string(s) +
               R"(-0":1}})";
    }
    out += R"(],"dms":[)";
    for (int d = 0; d < 500; ++d) {
        if (d) out += ",";
        // Counts from 1 because user 0 is the signed-in user, who comes first among the
        // participants of each conversation.
        const std::string n = std::to_string(d + 1);
        out += R"({"id":"dm-)" + n + R"(","type":"direct","name":"Benutzer )" + n + R"(","recipient":)" +
               user_json(n) + R"(,"participants":[)" + user_json("0") + "," + user_json(n) +
               R"(],"unread_count":)" + std::to_string(d % 4) + R"(,"last_message_preview":"Bis morgen! 👋"})";
    }
    out += R"(],"friends":[)";
    for (int f = 0; f < 1000; ++f) {
        if (f) out += ",";
        const std::string n = std::to_string(f + 1);
        // Every tenth friend, starting with f = 0, is pending_incoming, so 100 of the 1,000 are
        // not accepted.
        out += R"({"id":"u-)" + n + R"(-4f6c2a9e8b","username":"user)" + n + R"(","display_name":"Benutzer )" + n +
               R"(","avatar_url":null,"banner_color":"#3a7bd5","status":"idle","custom_status":null,"online":)" +
               (f % 2 ? "true" : "false") + R"(,"relationship":")" + (f % 10 ? "accepted" : "pending_incoming") +
               "\"}";
    }
    out += R"(],"voice_rooms":{)";
    for (int r = 0; r < 20; ++r) {
        if (r) out += ",";
        // The key has to follow the channel id pattern above: r = 3 gives ch-3-9, the first voice
        // channel of server 3.
        out += R"("ch-)" + std::to_string(r) + R"(-9":[{"user_id":"u-1","username":"user1","display_name":"Eins",)"
               R"("avatar_url":null,"banner_color":null,"muted":false,"deafened":false,"speaking":true,)"
               R"("native_audio":true}])";
    }
    return out + "}}";
}

// Turns an object of counts into a map. A missing key gives an empty map, and so does null,
// because iterating a null json value yields nothing; a count that is not a number makes get
// throw.
halvic::CountMap extract_counts(const json& o, const char* key) {
    halvic::CountMap out;
    auto it = o.find(key);
    if (it == o.end()) return out;
    for (auto m = it->begin(); m != it->end(); ++m) out[m.key()] = m.value().get<std::uint64_t>();
    return out;
}

// Fills the record field by field. main compares the result with the stream reader's using ==, so
// a field that is added to the record and the body but forgotten here shows up there as a
// disagreement.
halvic::HalvicServer extract_server(const json& o) {
    halvic::HalvicServer s;
    s.id = text(o, "id");
    s.name = text(o, "name");
    s.description = optional_text(o, "description");
    s.icon_url = optional_text(o, "icon_url");
    s.banner_color = optional_text(o, "banner_color");
    s.owner_id = optional_text(o, "owner_id");
    s.is_public = optional_flag(o, "is_public");
    s.member_count = optional_int<std::uint64_t>(o, "member_count");
    // The values are matched to the record's members by position, here and in the channels below.
    // Swapping two of the same type, such as server_id and category_id of a channel, would still
    // compile, so the order has to follow the record.
    s.categories = list<halvic::HalvicCategory>(o, "categories", [](const json& c) {
        return halvic::HalvicCategory{text(c, "id"), optional_text(c, "server_id"), text(c, "name"),
                                      optional_int<std::int32_t>(c, "position")};
    });
    s.channels = list<halvic::HalvicChannel>(o, "channels", [](const json& c) {
        return halvic::HalvicChannel{text(c, "id"),          optional_text(c, "server_id"),
                                     optional_text(c, "category_id"), text(c, "type"),
                                     text(c, "name"),        optional_text(c, "topic"),
                                     optional_flag(c, "read_only"), optional_int<std::int32_t>(c, "position")};
    });
    s.unread_by_channel = extract_counts(o, "unread_by_channel");
    s.mentions_by_channel = extract_counts(o, "mentions_by_channel");
    return s;
}

// Works in two passes: parse builds the whole tree, then the fields are copied out of it. The
// copying counts towards the timing because the stream reader also ends with finished records.
// Malformed input throws from parse.
halvic::BootstrapResponse extract_with_nlohmann(const std::string& body) {
    const json doc = json::parse(body);
    halvic::BootstrapResponse r;
    r.authenticated = flag(doc, "authenticated");
    r.registration_open = optional_flag(doc, "registration_open");
    r.csrf_token = optional_text(doc, "csrf_token");
    // Both an absent and a null user leave r.user as it was constructed; recipient is handled the
    // same way below.
    if (auto it = doc.find("user"); it != doc.end() && !it->is_null()) r.user = extract_user(*it);
    r.servers = list<halvic::HalvicServer>(doc, "servers", extract_server);
    r.dms = list<halvic::HalvicDm>(doc, "dms", [](const json& d) {
        halvic::HalvicDm dm;
        dm.id = text(d, "id");
        dm.type = text(d, "type");
        dm.name = text(d, "name");
        if (auto it = d.find("recipient"); it != d.end() && !it->is_null()) dm.recipient = extract_user(*it);
        dm.participants = list<halvic::HalvicUser>(d, "participants", extract_user);
        dm.unread_count = integer<std::uint64_t>(d, "unread_count");
        dm.last_message_preview = optional_text(d, "last_message_preview");
        return dm;
    });
    r.friends = list<halvic::HalvicFriend>(doc, "friends", [](const json& f) {
        return halvic::HalvicFriend{text(f, "id"),           text(f, "username"),
                                    text(f, "display_name"), optional_text(f, "avatar_url"),
                                    optional_text(f, "banner_color"), optional_text(f, "status"),
                                    optional_text(f, "custom_status"), optional_flag(f, "online"),
                                    text(f, "relationship")};
    });
    if (auto it = doc.find("voice_rooms"); it != doc.end()) {
        for (auto room = it->begin(); room != it->end(); ++room) {
            // The lookup creates the entry before the people are read, so a room with an empty
            // list still appears in the map.
            auto& people = r.voice_rooms[room.key()];
            for (const json& p : room.value()) {
                people.push_back({text(p, "user_id"), text(p, "username"), text(p, "display_name"),
                                  optional_text(p, "avatar_url"), optional_text(p, "banner_color"), flag(p, "muted"),
                                  flag(p, "deafened"), flag(p, "speaking"), optional_flag(p, "native_audio")});
            }
        }
    }
    return r;
}

}  // namespace

// Runs both readers once untimed and compares the results before measuring anything, so the
// throughputs are reported only for readers that agree on this body.
int main() {
    const std::string body = make_bootstrap();
    const double mb = static_cast<double>(body.size()) / 1e6;

    halvic::json::MemorySource check_source(body);
    auto ours_once = halvic::read_bootstrap_response_from_stream(check_source);
    if (!ours_once.ok()) {
        std::fprintf(stderr, "read failed: %s\n", ours_once.error().text.c_str());
        return 1;
    }
    if (!(*ours_once == extract_with_nlohmann(body))) {
        std::fprintf(stderr, "the two readers disagree\n");
        return 1;
    }

    // Adding up result sizes makes the timed work count for something, so the compiler cannot drop
    // it, and the exit code at the end depends on the sum.
    std::size_t sink = 0;
    const double ours = best_seconds(7, [&] {
        // A new source for each pass, so that each one starts at the beginning of the body. The
        // reply is destroyed inside the lambda, as the nlohmann result is in its own.
        halvic::json::MemorySource source(body);
        auto reply = halvic::read_bootstrap_response_from_stream(source);
        if (!reply.ok()) std::exit(1);
        sink += reply->servers.size();
    });
    const double theirs = best_seconds(7, [&] { sink += extract_with_nlohmann(body).servers.size(); });
    std::printf("input: %.2f MB, %zu servers, %zu conversations, %zu friends\n", mb, ours_once->servers.size(),
                ours_once->dms.size(), ours_once->friends.size());
    std::printf("stream reader:           %8.1f MB/s\n", mb / ours);
    std::printf("nlohmann parse+extract:  %8.1f MB/s\n", mb / theirs);
    // Both readers get the same input, so the ratio of times equals the ratio of throughputs: 120
    // ms against 40 ms prints 3.00x. The target is only printed and does not affect the exit code.
    std::printf("ratio:                   %8.2fx (target: at least 3x)\n", theirs / ours);
    return sink == 0 ? 1 : 0;
}
