// Token protection with a real key file in a scratch folder: round trips, tampering, and
// the key files and folders that must not be trusted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/base64.h"
#include "platform/token_protection.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::mode_of;
using testing::names_in;
using testing::ScratchFolder;
using testing::write_text;

// Runs KeyFileTokenProtector against a real key folder and checks both the stored texts and the
// files left on disk. The fixture's protector starts with no folder and no key: the first protect
// creates them, while unprotect works only with a key that is already there. Objects built on the
// same folder share the key through its file, which the restart and thread tests rely on. Other
// tests prepare a bad key file or folder first and expect protect to return no value.
class TokenProtection : public ::testing::Test {
protected:
    // Two levels that do not exist yet, as on a fresh account.
    std::filesystem::path key_folder() const { return scratch_ / "config" / "Halvic"; }
    std::filesystem::path key_file() const { return key_folder() / "token.key"; }

    // Must stay declared before protector_: members are initialised in this order, and the
    // initialiser of protector_ calls key_folder(), which reads scratch_.
    ScratchFolder scratch_;
    KeyFileTokenProtector protector_{key_folder()};
};

TEST_F(TokenProtection, RoundTripsTokensOfEveryShape) {
    // The length 10 is given for the text with a zero byte inside, because without it the string
    // would end after "nul".
    const std::string tokens[] = {"", "x", "eyJhbGciOi.session.token", std::string(5000, 'k'),
                                  std::string("nul\0inside", 10), "gr\xc3\xbc\xc3\x9f"};
    for (const auto& token : tokens) {
        auto stored = protector_.protect(token);
        ASSERT_TRUE(stored.has_value());
        auto bytes = base64_decode(*stored);
        ASSERT_TRUE(bytes.has_value());
        // One version byte, a 12-byte nonce, a ciphertext as long as the token and a 16-byte tag:
        // the empty token gives 29 bytes and "x" gives 30.
        EXPECT_EQ(bytes->size(), 1 + 12 + token.size() + 16);
        EXPECT_EQ((*bytes)[0], '\x01');
        EXPECT_EQ(protector_.unprotect(*stored), token);
    }
}

TEST_F(TokenProtection, SameTokenTwiceGivesDifferentTextsThatBothUnprotect) {
    auto first = protector_.protect("same-token");
    auto second = protector_.protect("same-token");
    ASSERT_TRUE(first && second);
    // Equal tokens under one key can differ only through the nonce, so equal texts here would mean
    // that a nonce was used twice.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(protector_.unprotect(*first), "same-token");
    EXPECT_EQ(protector_.unprotect(*second), "same-token");
}

TEST_F(TokenProtection, KeySurvivesARestartAndOtherKeysCannotRead) {
    auto stored = protector_.protect("token");
    ASSERT_TRUE(stored);
    // A new object on the same folder has nothing in memory from protector_, so it must get the
    // key from the file.
    EXPECT_EQ(KeyFileTokenProtector(key_folder()).unprotect(*stored), "token");

    KeyFileTokenProtector other_user(scratch_ / "other");
    // Gives the other folder a key of its own. Without this call the next check would pass merely
    // because no key exists there.
    ASSERT_TRUE(other_user.protect("their own"));
    EXPECT_FALSE(other_user.unprotect(*stored).has_value());
}

TEST_F(TokenProtection, AnyChangedByteFailsToUnprotect) {
    const std::string token = "session-token-value";
    auto stored = protector_.protect(token);
    ASSERT_TRUE(stored);
    const std::string bytes = *base64_decode(*stored);
    // The token has 19 bytes, so the whole is 48: version at 0, nonce at 1 to 12, ciphertext at 13
    // to 31 and tag at 32 to 47. The first and last byte of the nonce, ciphertext and tag are
    // tried, which also catches a boundary that is off by one.
    const std::pair<const char*, std::size_t> places[] = {
        {"version", 0}, {"nonce", 1}, {"nonce end", 12}, {"ciphertext", 13},
        {"ciphertext end", 13 + token.size() - 1}, {"tag", 13 + token.size()}, {"tag end", bytes.size() - 1},
    };
    for (const auto& [name, index] : places) {
        // Flips the lowest and then the highest bit. XOR with a value other than zero changes the
        // byte whatever it held, so no round tests an unchanged text.
        for (unsigned char flip : {0x01, 0x80}) {
            std::string changed = bytes;
            changed[index] = static_cast<char>(changed[index] ^ flip);
            EXPECT_FALSE(protector_.unprotect(base64_encode(changed)).has_value()) << name;
        }
    }
    EXPECT_FALSE(protector_.unprotect(base64_encode(bytes.substr(0, bytes.size() - 1))).has_value()) << "cut tag";
    EXPECT_FALSE(protector_.unprotect(base64_encode(bytes + "x")).has_value()) << "byte added";
    EXPECT_EQ(protector_.unprotect(*stored), token) << "the original still unprotects";
}

TEST_F(TokenProtection, TextsThatAreNoProtectedTokenGiveNone) {
    // With a key in place, the refusals below come from the texts themselves and not from a
    // missing key.
    ASSERT_TRUE(protector_.protect("make the key"));
    // The 32 Base64 characters decode to 24 bytes, fewer than the 29 that even an empty token
    // takes. The last two texts decode to 41 bytes, long enough for 12 bytes of ciphertext, so
    // length alone does not rule them out.
    const std::string texts[] = {
        "",
        "plain-session-token-of-an-older-file",
        "abcdefghijklmnopqrstuvwxyz012345",  // valid Base64, too short
        base64_encode(std::string(1, '\x01') + std::string(40, 'z')),  // right shape, no valid tag
        base64_encode(std::string(1, '\x02') + std::string(40, 'z')),  // unknown version
    };
    for (const auto& text : texts) EXPECT_FALSE(protector_.unprotect(text).has_value()) << text;
}

TEST_F(TokenProtection, UnprotectNeverCreatesAKey) {
    // A well-formed text made under another folder's key, so that unprotect has a real reason to
    // look for a key while its own folder is still missing.
    auto stored = KeyFileTokenProtector(scratch_ / "elsewhere").protect("t");
    ASSERT_TRUE(stored);
    EXPECT_FALSE(protector_.unprotect(*stored).has_value());
    EXPECT_FALSE(std::filesystem::exists(key_folder()));
}

TEST_F(TokenProtection, KeyFileIsPrivateAndNothingElseIsLeftBehind) {
    ASSERT_TRUE(protector_.protect("token"));
    EXPECT_EQ(mode_of(key_folder()), 0700u);
    EXPECT_EQ(mode_of(key_folder().parent_path()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(std::filesystem::file_size(key_file()), 32u);
    // The exact set of names also catches a temporary file left over from writing the key.
    EXPECT_EQ(names_in(key_folder()), std::set<std::string>{"token.key"});
}

TEST_F(TokenProtection, RefusesKeyFilesItMustNotTrust) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& key_file);
    };
    // Each entry breaks one rule and keeps the others where it can: the sizes lie on both sides of
    // 32 with mode 0600, and the two loose modes have the right size. The rest are not regular
    // files, and the FIFO would block a plain open for reading.
    const Case cases[] = {
        {"31 bytes", [](const auto& file) { write_text(file, std::string(31, 'k')); chmod(file.c_str(), 0600); }},
        {"33 bytes", [](const auto& file) { write_text(file, std::string(33, 'k')); chmod(file.c_str(), 0600); }},
        {"empty", [](const auto& file) { write_text(file, ""); chmod(file.c_str(), 0600); }},
        {"group-readable", [](const auto& file) { write_text(file, std::string(32, 'k')); chmod(file.c_str(), 0640); }},
        {"other-readable", [](const auto& file) { write_text(file, std::string(32, 'k')); chmod(file.c_str(), 0604); }},
        {"symbolic link to a good key",
         [](const auto& file) {
             // The target lies outside the key folder and has the right size and mode, so the link
             // is the only thing wrong with it.
             auto target = file.parent_path().parent_path() / "real.key";
             write_text(target, std::string(32, 'k'));
             chmod(target.c_str(), 0600);
             std::filesystem::create_symlink(target, file);
         }},
        {"dangling symbolic link",
         [](const auto& file) { std::filesystem::create_symlink(file.parent_path() / "nowhere", file); }},
        {"folder", [](const auto& file) { std::filesystem::create_directory(file); }},
        {"FIFO", [](const auto& file) { mkfifo(file.c_str(), 0600); }},
    };
    for (const auto& test_case : cases) {
        ScratchFolder scratch;
        auto folder = scratch / "Halvic";
        std::filesystem::create_directory(folder);
        chmod(folder.c_str(), 0700);
        test_case.make(folder / "token.key");
        // symlink_status looks at the link itself, so a dangling link counts as a link and not as
        // missing. The type must be the same afterwards: protect may not replace what it refuses
        // with a new key.
        auto before = std::filesystem::symlink_status(folder / "token.key").type();

        KeyFileTokenProtector protector(folder);
        EXPECT_FALSE(protector.protect("token").has_value()) << test_case.name;
        EXPECT_EQ(std::filesystem::symlink_status(folder / "token.key").type(), before) << test_case.name;
    }
}

TEST_F(TokenProtection, RefusesAKeyFileOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    ASSERT_TRUE(protector_.protect("token"));
    // Size and mode stay as protect made them, so only the owner can be the reason for the
    // refusal.
    ASSERT_EQ(chown(key_file().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(protector_.protect("token").has_value());
}

TEST_F(TokenProtection, RefusesKeyFoldersItCannotMakeOrMustNotTrust) {
    ScratchFolder scratch;
    write_text(scratch / "file", "x");
    EXPECT_FALSE(KeyFileTokenProtector(scratch / "file" / "Halvic").protect("t").has_value()) << "parent is a file";

    std::filesystem::create_directory(scratch / "theirs");
    ASSERT_EQ(chmod((scratch / "theirs").c_str(), 0700), 0);
    // Without root only this part is left out, and the link check below still runs.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((scratch / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(KeyFileTokenProtector(scratch / "theirs").protect("t").has_value()) << "another user's folder";
        EXPECT_FALSE(std::filesystem::exists(scratch / "theirs" / "token.key"));
    }

    std::filesystem::create_directory(scratch / "private");
    chmod((scratch / "private").c_str(), 0700);
    std::filesystem::create_directory_symlink(scratch / "private", scratch / "link");
    EXPECT_FALSE(KeyFileTokenProtector(scratch / "link").protect("t").has_value()) << "symbolic link";
    // Looks in the target of the link, where a key written through it would have landed.
    EXPECT_FALSE(std::filesystem::exists(scratch / "private" / "token.key"));
}

TEST_F(TokenProtection, AnOpenKeyFolderOfOursIsMadePrivateAndUsed) {
    // A folder that group and others may enter (as a umask of 022 leaves it) would
    // otherwise store every token as null and sign the user out at each start.
    std::filesystem::create_directories(key_folder());
    ASSERT_EQ(chmod(key_folder().c_str(), 0755), 0);
    auto stored = protector_.protect("session");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(mode_of(key_folder()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);

    // Opened again later, the folder is tightened on the way to reading the key.
    ASSERT_EQ(chmod(key_folder().c_str(), 0777), 0);
    // A new object has to open the folder itself, so the result does not rest on anything
    // protector_ may hold from the call above.
    EXPECT_EQ(KeyFileTokenProtector(key_folder()).unprotect(*stored), "session");
    EXPECT_EQ(mode_of(key_folder()), 0700u);
}

TEST_F(TokenProtection, ConcurrentFirstUsesAgreeOnOneKey) {
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<std::optional<std::string>> stored(kThreads);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        // The index is copied because the loop goes on changing it. The other variables are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, index] {
            KeyFileTokenProtector own(key_folder());
            stored[index] = own.protect("token " + std::to_string(index));
        });
    }
    for (auto& thread : threads) thread.join();
    // Reads every token with the one key that ended up on disk. A thread that had protected its
    // token with a key that lost the race would show up here.
    KeyFileTokenProtector later(key_folder());
    for (int index = 0; index < kThreads; ++index) {
        ASSERT_TRUE(stored[index]) << index;
        EXPECT_EQ(later.unprotect(*stored[index]), "token " + std::to_string(index));
    }
    // Threads that lost the race must have cleaned up as well.
    EXPECT_EQ(names_in(key_folder()), std::set<std::string>{"token.key"});
}

TEST(DefaultTokenKeyFolder, FollowsTheConfigFolderRules) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::optional<std::filesystem::path> expected;
    };
    // An absolute XDG_CONFIG_HOME wins and gets "Halvic" directly, while HOME gets
    // ".config/Halvic". A relative or empty config home falls through to HOME, and a relative HOME
    // gives no folder at all.
    const Case cases[] = {
        {"config home", {{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/Halvic"},
        {"relative config home ignored", {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}, "/home/u/.config/Halvic"},
        {"empty config home ignored", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/Halvic"},
        {"home only", {{"HOME", "/home/u"}}, "/home/u/.config/Halvic"},
        {"relative home", {{"HOME", "home"}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(default_token_key_folder(MapEnvironment(test_case.variables)), test_case.expected) << test_case.name;
    }
}

}  // namespace
}  // namespace halvic
