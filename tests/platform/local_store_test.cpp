// The preferences file and the workspace cache on real files in a private data folder.
#include <gtest/gtest.h>

#include "platform/image_cache.h"
#include "platform/local_store.h"
#include "data_folders.h"
#include "file_size_limit.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::FileSizeLimit;
using testing::names_in;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

using Folders = testing::DataFolders;

// Fills in one user and one server and leaves the direct messages and friends as they are by
// default. The id "u1" matters to the cache test below, which expects the written file to begin
// with it.
CachedWorkspace small_workspace() {
    CachedWorkspace workspace;
    workspace.user.id = "u1";
    workspace.user.username = "anna";
    workspace.user.display_name = "Anna";
    HalvicServer server;
    server.id = "s1";
    server.name = "Werkstatt";
    workspace.servers.push_back(server);
    return workspace;
}

// The last check comes after both paths were asked for: by then the data folder must exist, so
// that a caller can write to either path without creating anything first.
TEST(LocalStore, PathsLieInTheDataFolder) {
    Folders folders;
    EXPECT_EQ(prefs_path(folders.environment), folders.data() / "prefs_v5.json");
    EXPECT_EQ(workspace_cache_path(folders.environment), folders.data() / "workspace_v5.json");
    EXPECT_TRUE(std::filesystem::is_directory(folders.data()));
}

// The tokens are checked from both sides: neither may be found as plain text in the file, yet
// loading must give back a struct equal to the one saved.
TEST(LocalStore, PreferencesRoundTripWithTokensProtected) {
    Folders folders;
    const LocalPrefs prefs{Theme::Paper, "session-secret", "csrf-secret"};
    save_prefs(prefs, folders.environment);
    const std::string file = read_text(prefs_path(folders.environment));
    EXPECT_EQ(file.find("session-secret"), std::string::npos);
    EXPECT_EQ(file.find("csrf-secret"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" check. It pins the indentation and the order of the keys but stops at the opening
    // quote of the token, whose protected form is left open.
    EXPECT_EQ(file.rfind("{\n  \"theme\": \"paper\",\n  \"session_token\": \"", 0), 0u) << file;
    EXPECT_EQ(load_prefs(folders.environment), prefs);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(names_in(folders.data()), std::set<std::string>{"prefs_v5.json"});
}

// Compares the whole file: a missing token is written as null and its key is kept, and no newline
// follows the closing brace.
TEST(LocalStore, SignedOutPreferencesHoldTheThemeAndTwoNulls) {
    Folders folders;
    save_prefs(LocalPrefs{Theme::Slate, std::nullopt, std::nullopt}, folders.environment);
    EXPECT_EQ(read_text(prefs_path(folders.environment)),
              "{\n  \"theme\": \"slate\",\n  \"session_token\": null,\n  \"csrf_token\": null\n}");
}

TEST(LocalStore, PlainTokenOfAnOlderFileIsProtectedAtTheNextSave) {
    Folders folders;
    std::filesystem::create_directories(folders.data());
    // The file is compact, unlike the indented form that save_prefs writes, and its token is
    // plain. Loading has to accept both and pass the plain token through unchanged. The next save
    // then replaces it with the protected form, which must load as "old-plain" again.
    write_text(prefs_path(folders.environment),
               "{\"theme\":\"graphite\",\"session_token\":\"old-plain\",\"csrf_token\":null}");
    LocalPrefs prefs = load_prefs(folders.environment);
    EXPECT_EQ(prefs.session_token, "old-plain");
    save_prefs(prefs, folders.environment);
    EXPECT_EQ(read_text(prefs_path(folders.environment)).find("old-plain"), std::string::npos);
    EXPECT_EQ(load_prefs(folders.environment).session_token, "old-plain");
}

TEST(LocalStore, WithoutAKeyFolderTokensAreNeverStoredInTheClear) {
    ScratchFolder scratch;
    // Only the data folder can be found from this environment. The theme is still saved, while
    // both tokens become null, so the file looks like that of a signed-out user and the user has
    // to sign in again.
    MapEnvironment no_home({{"LOCALAPPDATA", scratch.path().string()}});
    save_prefs(LocalPrefs{Theme::Obsidian, "session-secret", "csrf"}, no_home);
    EXPECT_EQ(read_text(prefs_path(no_home)),
              "{\n  \"theme\": \"obsidian\",\n  \"session_token\": null,\n  \"csrf_token\": null\n}");
}

TEST(LocalStore, UnreadablePreferencesGiveTheDefaults) {
    Folders folders;
    EXPECT_EQ(load_prefs(folders.environment), LocalPrefs{});  // no file yet
    // In order: empty, cut off, the wrong kind of top-level value, an unknown theme, a null theme,
    // text after the end, and a key given twice. The last two hold only valid themes, so they fail
    // just because the parser is strict; a lenient one would return Paper or Slate.
    const std::vector<std::string> contents = {
        "", "{", "[]", "{\"theme\":\"sepia\"}", "{\"theme\":null}", "{\"theme\":\"paper\"} x",
        "{\"theme\":\"paper\",\"theme\":\"slate\"}"};
    for (const std::string& content : contents) {
        // This write_text does not create parent folders, so it relies on the data folder being
        // there already. It truncates, so nothing of the previous round remains.
        write_text(prefs_path(folders.environment), content);
        EXPECT_EQ(load_prefs(folders.environment), LocalPrefs{}) << content;
    }
    // A folder in place of the file is unreadable too.
    std::filesystem::remove(prefs_path(folders.environment));
    // The file of the last round has to be removed first, because a folder cannot be created under
    // a name that a file holds.
    std::filesystem::create_directory(prefs_path(folders.environment));
    EXPECT_EQ(load_prefs(folders.environment), LocalPrefs{});
}

TEST(LocalStore, FailingDiskKeepsTheOldPreferences) {
    Folders folders;
    save_prefs(LocalPrefs{Theme::Slate, std::nullopt, std::nullopt}, folders.environment);
    const std::string before = read_text(prefs_path(folders.environment));

    // A file size limit makes every write fail part-way, for root too.
    {
        // Sixteen bytes are fewer than either document needs, so neither save can finish. The
        // limit lives only in this block, and the checks below run after it has gone.
        const FileSizeLimit limit(16);
        // Without the limit the saves would simply succeed, and the checks below would then report
        // a lost file for the wrong reason.
        ASSERT_TRUE(limit.in_force());
        save_prefs(LocalPrefs{Theme::Paper, std::nullopt, std::nullopt}, folders.environment);
        // No cache file existed before, so the failed save must leave none behind, not even a
        // partial one.
        save_workspace_cache(small_workspace().user, small_workspace().servers, {}, {}, folders.environment);
    }

    EXPECT_EQ(read_text(prefs_path(folders.environment)), before);
    // Besides the missing cache, this catches a half-written temporary file left beside the
    // preferences.
    EXPECT_EQ(names_in(folders.data()), std::set<std::string>{"prefs_v5.json"});
}

TEST(LocalStore, WorkspaceCacheWrittenOnlyWithAUserAndRemovedOnRequest) {
    Folders folders;
    const CachedWorkspace workspace = small_workspace();
    // Servers are passed but no user, and the user alone decides: nothing is written, and loading
    // finds no cache.
    save_workspace_cache(std::nullopt, workspace.servers, workspace.dms, workspace.friends, folders.environment);
    EXPECT_FALSE(std::filesystem::exists(workspace_cache_path(folders.environment)));
    EXPECT_FALSE(load_workspace_cache(folders.environment).has_value());

    save_workspace_cache(workspace.user, workspace.servers, workspace.dms, workspace.friends, folders.environment);
    const std::string file = read_text(workspace_cache_path(folders.environment));
    EXPECT_EQ(file.rfind("{\"user\":{\"id\":\"u1\"", 0), 0u) << file;
    // The cache is one compact line, unlike the indented preferences file.
    EXPECT_EQ(file.find('\n'), std::string::npos);
    // Compares an optional with a plain value, so a load that returns nothing fails here as well.
    EXPECT_EQ(load_workspace_cache(folders.environment), workspace);

    delete_workspace_cache(folders.environment);
    EXPECT_FALSE(std::filesystem::exists(workspace_cache_path(folders.environment)));
    delete_workspace_cache(folders.environment);  // no file: nothing happens
    EXPECT_FALSE(load_workspace_cache(folders.environment).has_value());
}

TEST(ImageCache, FileNameIsTheDigestOfTheUrl) {
    Folders folders;
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const auto path = image_cache_path("https://cdn.example/a.png", folders.environment);
    EXPECT_EQ(path.parent_path(), folders.data() / "images");
    // Both sides use sha256_hex, so this line alone would accept any hash; the fixed digest above
    // pins the function. Hashing also keeps the slashes of the URL out of the file name.
    EXPECT_EQ(path.filename().string(), sha256_hex("https://cdn.example/a.png") + ".img");
    EXPECT_TRUE(std::filesystem::is_directory(folders.data() / "images"));
}

TEST(ImageCache, StoreReadAndTheSizeCap) {
    Folders folders;
    const auto path = image_cache_path("https://cdn.example/a.png", folders.environment);
    EXPECT_FALSE(read_cached_image(path).has_value());
    store_cached_image(path, "bytes");
    EXPECT_EQ(read_cached_image(path), "bytes");
    // Storing must leave just the image in the folder, with no temporary file beside it.
    EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{path.filename().string()});

    // An empty file counts as no image, the same as a missing one.
    write_text(path, "");
    EXPECT_FALSE(read_cached_image(path).has_value());
    // The cap is inclusive: a file of exactly kMaxImageBytes is returned, and one byte more is
    // refused.
    write_text(path, std::string(kMaxImageBytes, 'x'));
    EXPECT_TRUE(read_cached_image(path).has_value());
    write_text(path, std::string(kMaxImageBytes + 1, 'x'));
    EXPECT_FALSE(read_cached_image(path).has_value());
    remove_cached_image(path);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace halvic
