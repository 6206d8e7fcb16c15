// Reads a generated bootstrap reply (200 servers of 50 channels, 500 conversations, 1,000
// friends; about 10 MB) from memory with the stream reader and, in the same run, with
// nlohmann, RapidJSON and simdjson plus extraction into the same records, and prints each
// throughput and its ratio to ours. Then the same for the local test service's own reply
// (some 7 KB of short texts and names): many small documents are what the client reads
// most.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

#include "reader_race.h"
#include "records/envelopes.h"
#include "support/local_service.h"

namespace {

// Puts n into the text unescaped, so n must hold nothing that JSON would escape; the callers pass
// decimal numbers. For n = "7" the id is u-7-4f6c2a9e8b. The raw strings keep the backslashes
// before the quotes in bio, so the readers have escapes to decode, along with nulls and a
// multi-byte character.
std::string user_json(const std::string& n) {
    return R"({"id":"u-)" + n + R"(-4f6c2a9e8b","username":"user)" + n + R"(","display_name":"Benutzer )" + n +
           R"(","email":"user)" + n + R"(@mail.example","avatar_url":"/avatars/)" + n +
           R"(.png","banner_color":"#3a7bd5","bio":"Hallo, ich bin \"Nummer\" )" + n +
           R"(","pronouns":null,"status":"online","custom_status":"Unterwegs 🚲","platform_role":null,)"
           R"("online":true,"nickname":null,"role_color":"#ff8800","role_name":"Mitglied"})";
}

// Appends the document as plain text without a JSON library, so each brace, comma and escape must
// be right here; if our reader fails on it, the program ends. Commas go before each element except
// the first, because JSON allows no trailing one.
std::string make_bootstrap() {
    // An ordinary literal, not a raw one: three backslashes and a quote leave one backslash and
    // the quote in the document, so the text is already escaped and can be appended as it is. Each
    // of the 10,000 channels (200 x 50) carries a copy, which makes up most of the input.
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
        // Filled in the channel loop because its keys are the ids made there, but appended only
        // once the channel array is closed, as a separate member of the server object.
        std::string unread = "{";
        for (int c = 0; c < 50; ++c) {
            const std::string cid = "ch-" + std::to_string(s) + "-" + std::to_string(c);
            if (c) {
                out += ",";
                unread += ",";
            }
            // c % 5 names one of the five categories written above, and c % 10 == 9 makes channels
            // 9, 19, 29, 39 and 49 voice channels. Channel 12, for example, is a text channel in
            // cat-2.
            out += R"({"id":")" + cid + R"(","server_id":")" + sid + R"(","category_id":"cat-)" +
                   std::to_string(c % 5) + R"(","type":")" + (c % 10 == 9 ? "voice" : "text") +
                   R"(","name":"kanal-)" + std::to_string(c) + R"(","topic":")" + topic +
                   R"(","read_only":false,"position":)" + std::to_string(c) + "}";
            unread += "\"" + cid + "\":" + std::to_string(c % 7);
        }
        unread += "}";
        // The two closing braces end the mentions object and then the server object.
        out += R"(],"unread_by_channel":)" + unread + R"(,"mentions_by_channel":{"ch-)" + std::to_string(s) +
               R"(-0":1}})";
    }
    out += R"(],"dms":[)";
    for (int d = 0; d < 500; ++d) {
        if (d) out += ",";
        const std::string n = std::to_string(d + 1);
        // n starts at 1 because user 0 is the signed-in user. Each conversation holds three full
        // user objects: the partner as recipient, then both people as participants.
        out += R"({"id":"dm-)" + n + R"(","type":"direct","name":"Benutzer )" + n + R"(","recipient":)" +
               user_json(n) + R"(,"participants":[)" + user_json("0") + "," + user_json(n) +
               R"(],"unread_count":)" + std::to_string(d % 4) + R"(,"last_message_preview":"Bis morgen! 👋"})";
    }
    out += R"(],"friends":[)";
    for (int f = 0; f < 1000; ++f) {
        if (f) out += ",";
        const std::string n = std::to_string(f + 1);
        // Friends with f divisible by 10 are pending, 100 of the 1,000; those with odd f are
        // online.
        out += R"({"id":"u-)" + n + R"(-4f6c2a9e8b","username":"user)" + n + R"(","display_name":"Benutzer )" + n +
               R"(","avatar_url":null,"banner_color":"#3a7bd5","status":"idle","custom_status":null,"online":)" +
               (f % 2 ? "true" : "false") + R"(,"relationship":")" + (f % 10 ? "accepted" : "pending_incoming") +
               "\"}";
    }
    out += R"(],"voice_rooms":{)";
    for (int r = 0; r < 20; ++r) {
        if (r) out += ",";
        // The key ch-R-9 is channel 9 of server R, a voice channel by the rule above, so the rooms
        // belong to the first 20 servers.
        out += R"("ch-)" + std::to_string(r) + R"(-9":[{"user_id":"u-1","username":"user1","display_name":"Eins",)"
               R"("avatar_url":null,"banner_color":null,"muted":false,"deafened":false,"speaking":true,)"
               R"("native_audio":true}])";
    }
    // Closes voice_rooms, then the outer object opened by the first append.
    return out + "}}";
}

// The local test service's reply to a signed-in bootstrap request.
std::string service_bootstrap() {
    halvic::test::LocalService service;
    halvic::test::HttpOptions options;
    options.headers.emplace_back("Authorization", "Bearer demo-session-token");
    halvic::test::HttpReply reply = halvic::test::https_request("GET", service.base_url() + "/api/bootstrap", options);
    // The body of any other reply would not be the document to measure, so the program stops here.
    if (reply.status != 200) {
        std::fprintf(stderr, "the local service's bootstrap failed: %ld %s\n", reply.status, reply.error.c_str());
        std::exit(1);
    }
    // The body is a member of a local, which a plain return would copy.
    return std::move(reply.body);
}

// Returns what race_readers returns: 0, or 1 when a library's records differ from ours.
int race_on(const std::string& body, halvic::bench::RaceOptions options) {
    using halvic::bench::Extract;
    // Used for the summary below and handed to race_readers as the timed contender. Each call
    // builds its own source over the same body, so the reads do not depend on one another.
    auto ours = [&] {
        halvic::json::MemorySource source(body);
        auto reply = halvic::read_bootstrap_response_from_stream(source);
        if (!reply.ok()) {
            std::fprintf(stderr, "read failed: %s\n", reply.error().text.c_str());
            std::exit(1);
        }
        // Without the move, each timed read would also pay for copying the records.
        return std::move(*reply);
    };
    const halvic::BootstrapResponse once = ours();
    std::printf("input: %.3f MB, %zu servers, %zu conversations, %zu friends\n",
                static_cast<double>(body.size()) / 1e6, once.servers.size(), once.dms.size(), once.friends.size());
    // The first lambda picks the Extract specialization from the tree's type; decay_t strips the
    // reference that decltype gives. The second returns a count that is only summed up, as a sign
    // that records were read, and does not enter the throughput.
    return halvic::bench::race_readers<halvic::BootstrapResponse>(
        body, ours,
        [](auto& tree, auto root) { return Extract<std::decay_t<decltype(tree)>>::bootstrap(root); },
        [](const halvic::BootstrapResponse& reply) { return reply.servers.size(); }, options);
}

}  // namespace

int main() {
    // Default options: one read per timed run and the nlohmann ratio printed. A failure ends the
    // program before the second race.
    if (const int failed = race_on(make_bootstrap(), {})) return failed;
    std::printf("\nthe local service's bootstrap reply:\n");
    // At some 7 KB a reply, 200 reads make about 1.4 MB per timed run. The nlohmann target line is
    // left out.
    return race_on(service_bootstrap(), {.reads_per_run = 200, .nlohmann_target = false});
}
