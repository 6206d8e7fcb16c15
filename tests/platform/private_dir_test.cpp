// Which folders count as private folders of ours, on real folders in a scratch folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_dir.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::mode_of;
using testing::ScratchFolder;
using testing::write_text;

// Drives make_private_dir, is_private_dir and open_existing_private_dir on real folders and reads
// the outcome back from the file system with mode_of. A folder that is accepted ends at mode 0700,
// and a refused one keeps the mode it had. Each case works in its own ScratchFolder, so nothing
// carries over between them. The cases run from missing folders, through folders of ours with
// loose modes, to links, files and folders of another user.
TEST(PrivateDir, CreatesMissingFoldersPrivately) {
    ScratchFolder scratch;
    auto folder = scratch / "a" / "b" / "c";
    EXPECT_TRUE(make_private_dir(folder));
    // Climbs from "c" up to, but not including, the scratch folder, so the parents "a" and "b"
    // made on the way must be 0700 as well.
    for (auto level = folder; level != scratch.path(); level = level.parent_path()) {
        EXPECT_EQ(mode_of(level), 0700u) << level;
    }
    EXPECT_TRUE(make_private_dir(folder)) << "an existing private folder is taken as it is";
    EXPECT_TRUE(make_private_dir(folder.string() + "/")) << "trailing slash";
}

TEST(PrivateDir, AnOpenFolderOfOursIsMadePrivate) {
    // 0701 gives others no more than passage, and 01777 adds the sticky bit, which mode_of reports
    // because it masks with 07777.
    for (mode_t mode : {0750u, 0701u, 0755u, 01777u}) {
        SCOPED_TRACE(mode);
        ScratchFolder scratch;
        auto folder = scratch / "Halvic";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        // The umask does not apply to chmod, so the folder has exactly the mode under test.
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        EXPECT_FALSE(is_private_dir(folder)) << "looking changes nothing";
        EXPECT_EQ(mode_of(folder), mode);
        EXPECT_TRUE(make_private_dir(folder));
        EXPECT_EQ(mode_of(folder), 0700u);

        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        int fd = open_existing_private_dir(folder);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        EXPECT_EQ(mode_of(folder), 0700u);

        // The call before left the folder at 0700, so it has to be loosened again for refuse to
        // have something to refuse.
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        EXPECT_FALSE(make_private_dir(folder, LooseFolder::refuse));
        EXPECT_EQ(mode_of(folder), mode) << "refused and left as it was";
    }
}

TEST(PrivateDir, RefusesFoldersOthersCouldSwap) {
    struct Case {
        const char* name;
        void (*make)(const std::filesystem::path& folder);
    };
    const Case cases[] = {
        {"symbolic link to a private folder",
         [](const auto& folder) {
             auto target = folder.parent_path() / "target";
             mkdir(target.c_str(), 0700);
             std::filesystem::create_directory_symlink(target, folder);
         }},
        {"regular file", [](const auto& folder) { write_text(folder, "x"); }},
    };
    for (const auto& test_case : cases) {
        ScratchFolder scratch;
        auto folder = scratch / "Halvic";
        test_case.make(folder);
        // mode_of does not follow links, so in the link case this is the mode of the link itself.
        auto mode_before = mode_of(folder);
        EXPECT_FALSE(make_private_dir(folder)) << test_case.name;
        EXPECT_FALSE(is_private_dir(folder)) << test_case.name;
        EXPECT_EQ(open_existing_private_dir(folder), -1) << test_case.name;
        EXPECT_EQ(mode_of(folder), mode_before) << test_case.name << ": left as it was";
    }
}

TEST(PrivateDir, RefusesWhatCannotBeCreated) {
    ScratchFolder scratch;
    write_text(scratch / "file", "x");
    EXPECT_FALSE(make_private_dir(scratch / "file" / "Halvic"));
    EXPECT_FALSE(make_private_dir(""));
    EXPECT_EQ(open_existing_private_dir(scratch / "missing"), -1);
    EXPECT_FALSE(std::filesystem::exists(scratch / "missing"));
}

TEST(PrivateDir, RefusesAFolderOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    ScratchFolder scratch;
    auto folder = scratch / "Halvic";
    ASSERT_TRUE(make_private_dir(folder));
    // The mode stays 0700, so the owner is the only thing left to refuse the folder for.
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(make_private_dir(folder));
    EXPECT_EQ(open_existing_private_dir(folder), -1);

    // Nor is a folder of another user that others may enter tightened for us.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_FALSE(make_private_dir(folder));
    EXPECT_EQ(mode_of(folder), 0777u);
}

}  // namespace
}  // namespace halvic
