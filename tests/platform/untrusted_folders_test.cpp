// Data folders and files that are not what they seem: another user's folder with a
// planted preferences file, symbolic links in place of the folders, a folder of ours that
// others may enter, and FIFOs named like the files read at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/data_dir.h"
#include "platform/file_read.h"
#include "platform/image_cache.h"
#include "platform/local_store.h"
#include "data_folders.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::write_text;

// Well-formed, with a theme that exists and a plain token, which load_prefs accepts from a file in
// a proper folder. If the defaults come back, it is because of where the file lies and not because
// of its content.
const char kPlantedPrefs[] = "{\"theme\":\"paper\",\"session_token\":\"attacker-session\",\"csrf_token\":\"x\"}";
// Complete as well, with a user and all three lists, so that a load that did read it would be
// expected to return a workspace.
const char kPlantedWorkspace[] =
    "{\"user\":{\"id\":\"evil\",\"username\":\"evil\",\"display_name\":\"Evil\"},\"servers\":[],\"dms\":[],"
    "\"friends\":[]}";

using Folders = testing::DataFolders;

// The cache is written only when there is a user, so the save has to be given one; otherwise it
// would skip the write for that reason and prove nothing about the folder.
HalvicUser some_user() {
    HalvicUser user;
    user.id = "u1";
    user.username = "anna";
    user.display_name = "Anna";
    return user;
}

// Every operation of the store, none of which may touch the folder.
void use_every_operation(const MapEnvironment& environment) {
    // The reads come before the saves, so that their results cannot stem from anything written
    // here. The saves and removals report nothing that is checked; the callers look at the folder
    // afterwards to see that they had no effect.
    EXPECT_EQ(load_prefs(environment), LocalPrefs{});
    EXPECT_FALSE(load_workspace_cache(environment).has_value());
    save_prefs(LocalPrefs{Theme::Slate, "session", "csrf"}, environment);
    save_workspace_cache(some_user(), {}, {}, {}, environment);
    const auto image = image_cache_path("https://cdn.example/a.png", environment);
    store_cached_image(image, "bytes");
    // Follows a store to the same path, so an empty result shows that the store did not take.
    EXPECT_FALSE(read_cached_image(image).has_value());
    remove_cached_image(image);
    delete_workspace_cache(environment);
}

TEST(UntrustedFolders, PlantedFilesInAFolderOfAnotherUserAreNotUsed) {
    // Only root may change the owner of a folder to someone else, so without root the situation
    // cannot be set up.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    Folders folders;
    std::filesystem::create_directories(folders.data());
    write_text(folders.data() / "prefs_v5.json", kPlantedPrefs);
    write_text(folders.data() / "workspace_v5.json", kPlantedWorkspace);
    // Open to everyone, so the permission bits give the store no reason to stay away. What is left
    // to tell the folder apart is its owner, changed on the next line.
    ASSERT_EQ(chmod(folders.data().c_str(), 0777), 0);
    ASSERT_EQ(chown(folders.data().c_str(), 65534, 65534), 0);

    use_every_operation(folders.environment);

    EXPECT_EQ(read_text(folders.data() / "prefs_v5.json"), kPlantedPrefs);
    EXPECT_EQ(read_text(folders.data() / "workspace_v5.json"), kPlantedWorkspace);
    // An images folder, a temporary file or a deleted workspace cache would each change this set.
    EXPECT_EQ(names_in(folders.data()), (std::set<std::string>{"prefs_v5.json", "workspace_v5.json"}));
    // A folder of ours would be tightened to 0700, as a later test shows; one that belongs to
    // another user must keep its mode.
    EXPECT_EQ(mode_of(folders.data()), 0777u);
}

TEST(UntrustedFolders, ALinkedDataFolderIsNeitherReadNorWrittenThrough) {
    Folders folders;
    const auto target = folders.scratch / "target";
    std::filesystem::create_directories(target);
    // Creates the parent only, because the name of the data folder itself must be free for the
    // link.
    std::filesystem::create_directories(folders.data().parent_path());
    std::filesystem::create_directory_symlink(target, folders.data());
    write_text(target / "prefs_v5.json", kPlantedPrefs);
    write_text(target / "workspace_v5.json", kPlantedWorkspace);

    use_every_operation(folders.environment);

    // Looks into the target directly, so anything created or deleted through the link shows up
    // here.
    EXPECT_EQ(names_in(target), (std::set<std::string>{"prefs_v5.json", "workspace_v5.json"}));
    EXPECT_EQ(read_text(target / "prefs_v5.json"), kPlantedPrefs);
}

TEST(UntrustedFolders, ALinkedImageFolderIsNeitherReadNorWrittenThrough) {
    Folders folders;
    const auto target = folders.scratch / "target";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(folders.data());
    // The link has to be in place before image_cache_path is called, since that call is expected
    // to leave a real images folder behind when there is none.
    std::filesystem::create_directory_symlink(target, folders.data() / "images");
    const auto image = image_cache_path("https://cdn.example/a.png", folders.environment);
    // Planted under the exact name that the cache looks up, so following the link would find it.
    write_text(target / image.filename(), "planted");

    EXPECT_FALSE(read_cached_image(image).has_value());
    store_cached_image(image, "bytes");
    remove_cached_image(image);
    // The name still being there shows that the removal did not reach through the link; the
    // unchanged text on the next line shows that the store did not either.
    EXPECT_EQ(names_in(target), std::set<std::string>{image.filename().string()});
    EXPECT_EQ(read_text(target / image.filename()), "planted");

    // The preferences beside it are still kept: only the image cache is off.
    save_prefs(LocalPrefs{Theme::Paper, std::nullopt, std::nullopt}, folders.environment);
    EXPECT_EQ(load_prefs(folders.environment).theme, Theme::Paper);
}

TEST(UntrustedFolders, OpenFoldersOfOursAreMadePrivateAndUsed) {
    Folders folders;
    std::filesystem::create_directories(folders.data() / "images");
    // The modes are set explicitly because the umask affects those that create_directories gives,
    // and the test needs folders that are known to be too open.
    ASSERT_EQ(chmod(folders.data().c_str(), 0755), 0);
    ASSERT_EQ(chmod((folders.data() / "images").c_str(), 0775), 0);
    // This folder lies outside the data folder, yet the calls below must bring it to 0700 too.
    std::filesystem::create_directories(folders.scratch / "config" / "Halvic");
    ASSERT_EQ(chmod((folders.scratch / "config" / "Halvic").c_str(), 0755), 0);

    const LocalPrefs prefs{Theme::Obsidian, "session", "csrf"};
    save_prefs(prefs, folders.environment);
    // Compares the tokens along with the theme, so tightening the folders must not cost the user
    // the session.
    EXPECT_EQ(load_prefs(folders.environment), prefs) << "the tokens survive the next start";
    const auto image = image_cache_path("https://cdn.example/a.png", folders.environment);
    store_cached_image(image, "bytes");
    EXPECT_EQ(read_cached_image(image), "bytes");

    EXPECT_EQ(mode_of(folders.data()), 0700u);
    EXPECT_EQ(mode_of(folders.data() / "images"), 0700u);
    EXPECT_EQ(mode_of(folders.scratch / "config" / "Halvic"), 0700u);
}

// Runs the read on its own thread; a read that waits on the FIFO is released by opening
// the other end, so a failing test still ends.
template <class Read>
void expect_prompt_on_fifo(const std::filesystem::path& fifo, Read read) {
    // The launch policy is needed: a deferred task would not start until get, and wait_for would
    // then report a status other than ready without the read having run.
    auto result = std::async(std::launch::async, read);
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Records the failure without leaving the function, so that the blocked read can still be
        // released.
        ADD_FAILURE() << "the read waits on the FIFO " << fifo;
        // With O_NONBLOCK this open fails at once if no reader is there, instead of blocking in
        // turn. If one is waiting, opening lets its open return, and closing gives it the end of
        // the file.
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    }
    // Waits for the thread to finish, which is why the callers' lambdas may capture their locals
    // by reference, and passes on an exception from the read.
    result.get();
}

TEST(UntrustedFolders, FifosNamedLikeTheStartUpFilesAreNotWaitedOn) {
    Folders folders;
    std::filesystem::create_directories(folders.data());
    // Owned by us and private, so the kind of file is the only thing wrong with it.
    ASSERT_EQ(mkfifo((folders.data() / "prefs_v5.json").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folders.data() / "workspace_v5.json").c_str(), 0600), 0);

    expect_prompt_on_fifo(folders.data() / "prefs_v5.json",
                          [&] { EXPECT_EQ(load_prefs(folders.environment), LocalPrefs{}); });
    expect_prompt_on_fifo(folders.data() / "workspace_v5.json",
                          [&] { EXPECT_FALSE(load_workspace_cache(folders.environment).has_value()); });
    // Checks the capped read directly, without the store's functions around it: the refusal must
    // hold there too.
    expect_prompt_on_fifo(folders.data() / "prefs_v5.json", [&] {
        EXPECT_FALSE(read_file_capped(folders.data() / "prefs_v5.json", 1024).has_value());
    });

    const auto image = image_cache_path("https://cdn.example/a.png", folders.environment);
    // mkfifo needs the images folder to exist, so the path is asked for first.
    ASSERT_EQ(mkfifo(image.c_str(), 0600), 0);
    expect_prompt_on_fifo(image, [&] { EXPECT_FALSE(read_cached_image(image).has_value()); });
}

}  // namespace
}  // namespace halvic
