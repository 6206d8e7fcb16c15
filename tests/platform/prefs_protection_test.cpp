// The preferences file with the real per-user token protection: tokens never stand in the
// clear on disk, a plain token of an older file is still read and gets protected at the
// next write, and a damaged protected token is read as plain text without harm.
#include <gtest/gtest.h>

#include "platform/base64.h"
#include "platform/token_protection.h"
#include "records/prefs.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

class PrefsProtection : public ::testing::Test {
protected:
    testing::ScratchFolder scratch_;
    // Keeps its key below the scratch folder, which is declared first and therefore outlives it.
    KeyFileTokenProtector protector_{scratch_ / "keys"};
};

TEST_F(PrefsProtection, TokensAreStoredProtectedAndReadBackClear) {
    const LocalPrefs prefs{Theme::Obsidian, "session-secret", "csrf-secret"};
    const std::string bytes = write_local_prefs_json(prefs, protector_);
    EXPECT_EQ(bytes.find("session-secret"), std::string::npos);
    EXPECT_EQ(bytes.find("csrf-secret"), std::string::npos);
    // The open quote shows that the token is present as a string and was not replaced by null.
    EXPECT_EQ(bytes.rfind("{\n  \"theme\": \"obsidian\",\n  \"session_token\": \"", 0), 0u) << bytes;

    auto back = read_local_prefs_from_bytes(bytes, protector_);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(*back, prefs);

    // A different key folder means a different key. The file is still read without an error; only
    // the token fails to come back in the clear.
    KeyFileTokenProtector stranger(scratch_ / "other-keys");
    auto foreign = read_local_prefs_from_bytes(bytes, stranger);
    ASSERT_TRUE(foreign.ok());
    EXPECT_NE(foreign->session_token, "session-secret") << "another user's key cannot open it";
}

TEST_F(PrefsProtection, PlainTokenOfAnOlderFileIsProtectedAtTheNextWrite) {
    const std::string older = "{\"theme\":\"paper\",\"session_token\":\"plain-token\",\"csrf_token\":null}";
    auto prefs = read_local_prefs_from_bytes(older, protector_);
    ASSERT_TRUE(prefs.ok());
    // A value that the protector cannot open is passed on as it stands, which is how a plain token
    // survives reading.
    EXPECT_EQ(prefs->session_token, "plain-token");

    const std::string rewritten = write_local_prefs_json(*prefs, protector_);
    EXPECT_EQ(rewritten.find("plain-token"), std::string::npos) << rewritten;
    auto again = read_local_prefs_from_bytes(rewritten, protector_);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->session_token, "plain-token");
}

TEST_F(PrefsProtection, TamperedTokenIsReadAsPlainText) {
    const std::string bytes = write_local_prefs_json(LocalPrefs{Theme::Graphite, "tok", std::nullopt}, protector_);
    // 18 is the length of the searched text, from the quote before session_token to the one that
    // opens the value, so start is the value's first character.
    const std::size_t start = bytes.find("\"session_token\": \"") + 18;
    const std::size_t end = bytes.find('"', start);
    const std::string stored = bytes.substr(start, end - start);
    auto raw = base64_decode(stored);
    ASSERT_TRUE(raw.has_value());
    // Flips one bit in each byte in turn, so no part of the protected token can change unnoticed.
    for (std::size_t i = 0; i < raw->size(); ++i) {
        std::string damaged = *raw;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        // Encoding again keeps the text valid base64, so the refusal has to come from the
        // protection and not from the decoding.
        const std::string text = base64_encode(damaged);
        const std::string file = bytes.substr(0, start) + text + bytes.substr(end);
        auto prefs = read_local_prefs_from_bytes(file, protector_);
        ASSERT_TRUE(prefs.ok()) << "byte " << i;
        // The result is the stored text itself, not "tok" and not an error.
        EXPECT_EQ(prefs->session_token, text) << "byte " << i;
    }
}

}  // namespace
}  // namespace halvic
