// Reads a generated list of 20,000 users (about 10 MB) from memory with the stream reader
// and, in the same run, with nlohmann, RapidJSON and simdjson plus the same field
// extraction, and prints each throughput and its ratio to ours.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "reader_race.h"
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

}  // namespace

int main() {
    using halvic::bench::Extract;
    const std::string text = make_users(20000);
    auto ours = [&] {
        auto users = halvic::records::read_document<std::vector<halvic::HalvicUser>>(text);
        if (!users.ok()) {
            std::fprintf(stderr, "read failed: %s\n", users.error().text.c_str());
            std::exit(1);
        }
        return std::move(*users);
    };
    std::printf("input: %.2f MB, %zu users\n", static_cast<double>(text.size()) / 1e6, ours().size());
    return halvic::bench::race_readers<std::vector<halvic::HalvicUser>>(
        text, ours,
        [](auto& tree, auto root) { return Extract<std::decay_t<decltype(tree)>>::users(root); },
        [](const std::vector<halvic::HalvicUser>& users) { return users.size(); });
}
