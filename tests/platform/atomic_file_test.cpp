// Whole-file writes on real files: replacement, every kind of failure leaving the old
// file, and concurrent writers.
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "file_size_limit.h"
#include "scratch_folder.h"

namespace halvic {
namespace {

using testing::FileSizeLimit;
using testing::mode_of;
using testing::names_in;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;

using Names = std::set<std::string>;

// Checks write_file_atomically on real files: a write either puts the complete new content in
// place or returns false and leaves the old state. After most writes the test lists the folder as
// well, because a temporary file left behind is a failure even when the content is right. Failures
// are provoked with real means, such as a size limit, a directory in the way or a read-only
// folder, and the last test lets two writers and a reader race on one file.
TEST(WriteFileAtomically, WritesAndReplaces) {
    ScratchFolder scratch;
    const auto target = scratch / "prefs_v5.json";
    EXPECT_TRUE(write_file_atomically(target, "first"));
    EXPECT_EQ(read_text(target), "first");
    EXPECT_EQ(mode_of(target), 0600u);

    // The length is given because the text holds a zero byte; without it the string would end
    // after "sec" and the test would miss a writer that stops there.
    EXPECT_TRUE(write_file_atomically(target, std::string("sec\0nd", 6)));
    EXPECT_EQ(read_text(target), std::string("sec\0nd", 6));
    EXPECT_TRUE(write_file_atomically(target, ""));
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(names_in(scratch.path()), Names{"prefs_v5.json"});
}

TEST(WriteFileAtomically, TemporaryNameInUseIsLeftToItsWriter) {
    ScratchFolder scratch;
    const auto target = scratch / "workspace_v5.json";
    // Occupies the target's name with .tmp as its extension. The writer has to pick another
    // temporary name and must neither overwrite nor remove this one.
    write_text(scratch / "workspace_v5.tmp", "another writer's half");
    EXPECT_TRUE(write_file_atomically(target, "complete"));
    EXPECT_EQ(read_text(target), "complete");
    EXPECT_EQ(read_text(scratch / "workspace_v5.tmp"), "another writer's half");
    EXPECT_EQ(names_in(scratch.path()), (Names{"workspace_v5.json", "workspace_v5.tmp"}));
}

TEST(WriteFileAtomically, TargetNamedLikeItsTemporaryFile) {
    ScratchFolder scratch;
    // Swapping the extension of data.tmp for .tmp gives the target itself, so a temporary name
    // made that way would collide with it. The second name has no extension to swap.
    for (const char* name : {"data.tmp", "no_extension"}) {
        EXPECT_TRUE(write_file_atomically(scratch / name, name));
        EXPECT_EQ(read_text(scratch / name), name);
    }
    EXPECT_EQ(names_in(scratch.path()), (Names{"data.tmp", "no_extension"}));
}

TEST(WriteFileAtomically, FolderThatIsMissingOrAFile) {
    ScratchFolder scratch;
    write_text(scratch / "file", "x");
    // A missing parent folder is not created; the write just fails.
    EXPECT_FALSE(write_file_atomically(scratch / "missing" / "prefs_v5.json", "x"));
    EXPECT_FALSE(write_file_atomically(scratch / "file" / "prefs_v5.json", "x"));
    EXPECT_EQ(names_in(scratch.path()), Names{"file"});
    EXPECT_EQ(read_text(scratch / "file"), "x");
}

TEST(WriteFileAtomically, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    ScratchFolder scratch;
    const auto target = scratch / "prefs_v5.json";
    ASSERT_TRUE(write_file_atomically(target, "old content"));

    // A file size limit makes the write itself fail, for root too.
    bool written = false;
    {
        // 100000 bytes don't fit under the limit of 4096, so the write breaks off partway. The
        // block lifts the limit again before the results are checked.
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.in_force());
        written = write_file_atomically(target, std::string(100000, 'n'));
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(read_text(target), "old content");
    EXPECT_EQ(names_in(scratch.path()), Names{"prefs_v5.json"});
}

TEST(WriteFileAtomically, FailedRenameLeavesNoTemporary) {
    ScratchFolder scratch;
    const auto target = scratch / "images";
    // A file can't be renamed over a directory, so here the content is written in full and only
    // the last step fails, which must still clean up.
    std::filesystem::create_directory(target);
    write_text(target / "inside", "kept");
    EXPECT_FALSE(write_file_atomically(target, "x"));
    EXPECT_EQ(read_text(target / "inside"), "kept");
    EXPECT_EQ(names_in(scratch.path()), Names{"images"});
}

TEST(WriteFileAtomically, ReadOnlyFolder) {
    // Permission bits don't hold root back, so the write would succeed and the test would prove
    // nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ScratchFolder scratch;
    const auto target = scratch / "prefs_v5.json";
    ASSERT_TRUE(write_file_atomically(target, "old content"));
    // 0500 still allows listing and entering the folder but not creating a file in it, so no
    // temporary can be made, although the target itself is writable.
    chmod(scratch.path().c_str(), 0500);
    EXPECT_FALSE(write_file_atomically(target, "new content"));
    // Write permission comes back so that the folder's contents can be removed again.
    chmod(scratch.path().c_str(), 0700);
    EXPECT_EQ(read_text(target), "old content");
    EXPECT_EQ(names_in(scratch.path()), Names{"prefs_v5.json"});
}

TEST(WriteFileAtomically, ConcurrentWritersNeverMix) {
    ScratchFolder scratch;
    const auto target = scratch / "workspace_v5.json";
    // Different letters and lengths make any mixture visible: B's 200000 bytes written over A's
    // 300000 in place would leave a tail of A.
    const std::string contents[] = {std::string(300000, 'A'), std::string(200000, 'B')};
    // The file exists before the reader starts, so a missing or empty file also counts as a bad
    // read.
    ASSERT_TRUE(write_file_atomically(target, contents[0]));

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<int> bad_reads{0};
    auto writer = [&](const std::string& content) {
        for (int round = 0; round < 40; ++round) {
            if (!write_file_atomically(target, content)) ++failures;
        }
    };
    std::thread reader([&] {
        while (!done) {
            std::string seen = read_text(target);
            if (seen != contents[0] && seen != contents[1]) ++bad_reads;
        }
    });
    std::thread first(writer, std::cref(contents[0]));
    std::thread second(writer, std::cref(contents[1]));
    first.join();
    second.join();
    // Set only after both writers have ended, so the reader keeps looking during all 80 writes.
    done = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bad_reads, 0);
    // Which writer comes last is open; what counts is that one content stands there whole.
    std::string last = read_text(target);
    EXPECT_TRUE(last == contents[0] || last == contents[1]);
    EXPECT_EQ(names_in(scratch.path()), Names{"workspace_v5.json"});
}

}  // namespace
}  // namespace halvic
