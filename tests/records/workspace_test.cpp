// The workspace cache: required members, the exact compact form, and a round trip of
// every record it holds.
#include <gtest/gtest.h>

#include "records/workspace.h"

namespace halvic {
namespace {

TEST(WorkspaceCacheReading, RequiredMembers) {
    struct Case {
        const char* json;
        const char* error;  // empty: reads
    };
    // The four members are required, in an object or in an array of exactly four elements. An
    // unknown member such as voice_rooms is skipped without looking at its content. When both user
    // and servers are missing, the error names user. 2147483648 is one above the largest signed
    // 32-bit number, so the position is refused instead of wrapping round.
    const Case cases[] = {
        {R"({"user":{},"servers":[],"dms":[],"friends":[]})", ""},
        {R"([{},[],[],[]])", ""},
        {R"({"user":{},"servers":[],"dms":[],"friends":[],"voice_rooms":{"x":[1]}})", ""},
        {R"({"user":{},"servers":[],"dms":[]})", "missing field `friends`"},
        {R"({"dms":[],"friends":[]})", "missing field `user`"},
        {R"({"user":null,"servers":[],"dms":[],"friends":[]})", "invalid type: null, expected struct HalvicUser"},
        {R"({"user":{},"servers":null,"dms":[],"friends":[]})", "invalid type: null, expected a sequence"},
        {R"([{},[],[]])", "invalid length 3, expected struct CachedWorkspace with 4 elements"},
        {R"([{},[],[],[],[]])", "trailing characters"},
        {R"({"user":{},"user":{},"servers":[],"dms":[],"friends":[]})", "duplicate field `user`"},
        {R"({"user":{},"servers":[{"channels":[{"position":2147483648}]}],"dms":[],"friends":[]})", "invalid value"},
        {R"({"user":{},"servers":[],"dms":[{"participants":[{"id":1}]}],"friends":[]})", "invalid type: integer"},
        {R"("workspace")", "invalid type: string \"workspace\", expected struct CachedWorkspace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto workspace = read_cached_workspace_from_bytes(c.json);
        // An empty error string means the read must succeed; the message is printed if it fails
        // unexpectedly.
        ASSERT_EQ(workspace.ok(), *c.error == '\0') << (workspace.ok() ? "" : workspace.error().text);
        if (!workspace.ok()) {
            // Compares the start of the message, so a row may give just the opening words, as
            // "invalid type: integer" does.
            EXPECT_EQ(workspace.error().text.rfind(c.error, 0), 0u) << workspace.error().text;
        }
    }
}

// Pins the text byte for byte: member order, no spaces, and null written out for an unset optional
// instead of leaving the member out. Adding, renaming or moving a member changes this string.
TEST(WorkspaceCacheWriting, ExactCompactForm) {
    CachedWorkspace workspace;
    workspace.user.id = "u1";
    HalvicServer server;
    server.id = "s";
    // Set explicitly, so the null expected below does not depend on the default of this member.
    server.member_count = std::nullopt;
    HalvicChannel channel;
    channel.id = "c";
    channel.position = -3;
    server.channels.push_back(channel);
    workspace.servers.push_back(server);
    HalvicDm dm;
    dm.id = "d";
    workspace.dms.push_back(dm);
    EXPECT_EQ(write_cached_workspace_json(workspace),
              R"({"user":{"id":"u1","username":"","display_name":"","email":null,"avatar_url":null,)"
              R"("banner_color":null,"bio":null,"pronouns":null,"status":null,"custom_status":null,)"
              R"("platform_role":null,"online":null,"nickname":null,"role_color":null,"role_name":null},)"
              R"("servers":[{"id":"s","name":"","description":null,"icon_url":null,"banner_color":null,)"
              R"("owner_id":null,"is_public":null,"member_count":null,"categories":[],)"
              R"("channels":[{"id":"c","server_id":null,"category_id":null,"type":"","name":"","topic":null,)"
              R"("read_only":null,"position":-3}],"unread_by_channel":{},"mentions_by_channel":{}}],)"
              R"("dms":[{"id":"d","type":"","name":"","recipient":null,"participants":[],"unread_count":0,)"
              R"("last_message_preview":null}],"friends":[]})");
}

TEST(WorkspaceCacheWriting, RoundTripsEveryRecord) {
    CachedWorkspace workspace;
    // The values are positional and follow the declaration order of HalvicUser. They mix non-ASCII
    // text, a newline, a tab and quotes, which need escaping, with an empty custom status next to
    // an unset platform role. Empty, false and unset must come back as three different things.
    workspace.user = HalvicUser{"u1", "anna", "Änna 🚲", "a@b.example", std::nullopt, "#112233", "Zeile 1\nZeile 2\t\"x\"",
                                "sie", "idle", "", std::nullopt, false, "  ", "#abcdef", std::nullopt};
    HalvicServer server;
    server.id = "s1";
    server.name = "Größte Runde";
    server.is_public = true;
    // This is the largest unsigned 64-bit number. A detour through a double would round it, and
    // the final comparison would fail.
    server.member_count = 18446744073709551615u;
    // The lowest 32-bit position, written as a subtraction because 2147483648 alone does not fit
    // an int. The channel below takes the highest one.
    server.categories.push_back(HalvicCategory{"k1", "s1", "Allgemein", -2147483647 - 1});
    // The control character in the topic may not stand raw in a JSON string, so the writer has to
    // escape it and the reader has to restore it.
    server.channels.push_back(HalvicChannel{"c1", "s1", "k1", "text", "start", "Thema \x01", false, 2147483647});
    server.channels.push_back(HalvicChannel{"c2", std::nullopt, "", "voice", "Sprache", std::nullopt, std::nullopt, -3});
    // An empty channel id and a count of zero are both kept as real entries.
    server.unread_by_channel = {{"c1", 3}, {"", 0}};
    server.mentions_by_channel = {{"c1", 18446744073709551615u}};
    // A default-built record follows the filled one, so the round trip also covers unset members.
    // The direct messages and friends below do the same.
    workspace.servers = {server, HalvicServer{}};
    HalvicDm dm;
    dm.id = "d1";
    dm.type = "dm";
    dm.recipient = workspace.user;
    dm.participants = {workspace.user, HalvicUser{}};
    dm.unread_count = 7;
    dm.last_message_preview = "👋";
    workspace.dms = {dm, HalvicDm{}};
    workspace.friends = {HalvicFriend{"f1", "bo", "Bo", std::nullopt, "#000000", "dnd", "weg", std::nullopt, "pending_incoming"},
                         HalvicFriend{}};

    const std::string bytes = write_cached_workspace_json(workspace);
    auto back = read_cached_workspace_from_bytes(bytes);
    ASSERT_TRUE(back.ok()) << back.error().text;
    // Compares whole workspaces, so a member that is written but not read back, or the reverse,
    // shows up here.
    EXPECT_EQ(*back, workspace);

    std::string user_alone;
    // The text of the user written alone must occur unchanged inside the cache, which ties both
    // writers to one form.
    write_user_json(workspace.user, user_alone);
    EXPECT_NE(bytes.find(user_alone), std::string::npos) << "the cache writes the user in the same form";
}

}  // namespace
}  // namespace halvic
