// Reads a generated list of 20,000 users (about 5 MB) from memory with the stream reader
// and, in the same run, with nlohmann::json::parse plus field extraction, and prints both
// throughputs and their ratio.
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "nlohmann_extract.h"
#include "records/user.h"

namespace {

// Builds the array by hand, with the comma written before every user but the first, so a count of
// 0 gives a valid empty array. The users differ only in their number.
std::string make_users(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        const std::string n = std::to_string(i);
        // Mixes what a reader has to cope with: escaped quotes, multi-byte UTF-8, nulls, and a
        // nested object holding an array and a number too large for 32 bits.
        out += R"({"id":"u-)" + n + R"(-4f6c2a9e8b","username":"user)" + n + R"(","display_name":"Benutzer Nummer )" + n +
               R"(","email":"user)" + n + R"(@mail.example","avatar_url":"/avatars/)" + n +
               R"(.png","banner_color":"#3a7bd5","bio":"Hallo, ich bin Nummer )" + n +
               R"( und schreibe gern \"Nachrichten\" mit Umlauten: äöü ß.","pronouns":"sie/ihr","status":"online",)"
               R"("custom_status":"Unterwegs 🚲","platform_role":null,"online":true,"nickname":null,)"
               R"("role_color":"#ff8800","role_name":"Mitglied","last_seen":{"at":1700000000000,"where":["web","desktop"]}})";
    }
    return out + "]";
}

// Parses the full tree first, so the array's size is known and the vector can be reserved once,
// then copies each element into a record.
std::vector<halvic::HalvicUser> extract_with_nlohmann(const std::string& text) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    std::vector<halvic::HalvicUser> users;
    users.reserve(doc.size());
    for (const auto& o : doc) users.push_back(halvic::bench::extract_user(o));
    return users;
}

}  // namespace

int main() {
    const std::string text = make_users(20000);
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::size_t sink = 0;
    // The lambda returns nothing, so a failed read ends the program here instead of being timed as
    // a fast pass.
    const double ours = halvic::bench::best_seconds(7, [&] {
        auto users = halvic::records::read_document<std::vector<halvic::HalvicUser>>(text);
        if (!users.ok()) {
            std::fprintf(stderr, "read failed: %s\n", users.error().text.c_str());
            std::exit(1);
        }
        sink += users->size();
    });
    const double theirs = halvic::bench::best_seconds(7, [&] { sink += extract_with_nlohmann(text).size(); });
    // Two measurements of seven passes each add 20,000 users per pass, and 280,000 / 14 gives
    // 20,000 again. Changing either pass count means changing the 14 as well.
    std::printf("input: %.2f MB, %zu users read\n", mb, sink / 14);
    std::printf("stream reader:           %8.1f MB/s\n", mb / ours);
    std::printf("nlohmann parse+extract:  %8.1f MB/s\n", mb / theirs);
    std::printf("ratio:                   %8.2fx (target: at least 3x)\n", theirs / ours);
    return 0;
}
