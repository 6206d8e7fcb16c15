// Putting a verified update in place of the running program: the restart, and the way
// back to the running program when the new one cannot be started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/install_lock.h"
#include "platform/lock_waiter.h"
#include "platform/scratch_folder.h"
#include "platform/update_apply.h"
#include "support/failure_of.h"

namespace halvic {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Runs apply_update on real files in a scratch folder, with a fake desktop in place of the real
// one. The fixture writes an old program and a waiting update, and names the old one as running. A
// test sets what the fake answers, calls apply_update and then reads back three things: the file
// contents, the recorded starts and the number of process ends. An empty failure means that the
// swap went through; a failure text must go with both files being as they were before.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class FakePlatform final : public DesktopPlatform {
public:
    std::optional<fs::path> program;
    bool start_works = true;
    std::vector<std::pair<fs::path, Strings>> started;
    // What the program file held when it was started.
    std::string started_content;
    // A count and not a flag, so that ending the process twice would show up as 2.
    int ended = 0;

    std::optional<fs::path> running_program() const override { return program; }
    // Reads the file during the call, because a failed start makes apply_update move the files
    // back, and a later read would find the old program again. The call is recorded even when
    // start_works is false.
    bool start_detached(const fs::path& path, const Strings& arguments) override {
        started.emplace_back(path, arguments);
        started_content = read_text(path);
        return start_works;
    }
    bool confirm(std::string_view, std::string_view, bool) override { return false; }
    // Returns to the caller, so the test process lives on and can look at the result.
    void end_process() override { ++ended; }
};

class ApplyUpdate : public ::testing::Test {
protected:
    // Program and update lie in two folders, app and data, so a swap has to move files between
    // folders and not just rename them side by side.
    ApplyUpdate() {
        running_ = scratch_ / "app" / "Halvic.exe";
        update_ = scratch_ / "data" / "Halvic.new.exe";
        write_text(running_, "old program");
        write_text(update_, "new program");
        platform_.program = running_;
    }

    testing::ScratchFolder scratch_;
    FakePlatform platform_;
    fs::path running_, update_;
};

TEST_F(ApplyUpdate, NewProgramTakesThePlaceAndIsStartedWithUpdated) {
    EXPECT_EQ(testing::failure_of(apply_update(update_, platform_)), std::nullopt);
    ASSERT_EQ(platform_.started.size(), 1u);
    EXPECT_EQ(platform_.started[0].first, running_);
    EXPECT_EQ(platform_.started[0].second, Strings{"--updated"});
    EXPECT_EQ(platform_.started_content, "new program");
    EXPECT_EQ(platform_.ended, 1);
    EXPECT_EQ(read_text(scratch_ / "app" / "Halvic.old.exe"), "old program");
    EXPECT_FALSE(fs::exists(update_));
    // An ofstream creates files without execute permission, so the bit found here must have been
    // set while the update was put in place.
    EXPECT_TRUE((fs::status(running_).permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(ApplyUpdate, FailedRestartPutsBothFilesBack) {
    platform_.start_works = false;
    EXPECT_EQ(testing::failure_of(apply_update(update_, platform_)), "Neustart fehlgeschlagen.");
    EXPECT_EQ(platform_.ended, 0);
    EXPECT_EQ(read_text(running_), "old program");
    EXPECT_EQ(read_text(update_), "new program");
    EXPECT_FALSE(fs::exists(scratch_ / "app" / "Halvic.old.exe"));
}

TEST_F(ApplyUpdate, NothingChangesWhenTheRunningProgramCannotBeFoundOrMoved) {
    // Two ways to fail before anything is moved: first no path is known at all, then the path
    // names a file in a folder that was never created.
    platform_.program.reset();
    EXPECT_EQ(testing::failure_of(apply_update(update_, platform_)), "Pfad nicht ermittelbar.");
    platform_.program = scratch_ / "gone" / "Halvic.exe";
    EXPECT_EQ(testing::failure_of(apply_update(update_, platform_)),
              "Laufende Programmdatei konnte nicht verschoben werden.");
    EXPECT_TRUE(platform_.started.empty());
    EXPECT_EQ(read_text(update_), "new program");
}

TEST_F(ApplyUpdate, WaitsWhileAnotherCopyInstallsItself) {
    // Held in an optional so that reset() can release the lock in the middle of the test.
    std::optional<FolderLock> installing;
    installing.emplace(update_.parent_path(), kInstallLockName, FolderLock::Mode::Wait);
    ASSERT_TRUE(installing->held());
    std::atomic<pid_t> thread{0};
    // The async policy forces a real thread; a deferred call would run only at get(), after the
    // lock is gone. The future is destroyed before the lock, and its destructor waits for the
    // thread.
    auto applied = std::async(std::launch::async, [&] {
        thread = gettid();
        return apply_update(update_, platform_);
    });
    // No ASSERT while the lock is held: the thread could not end.
    EXPECT_TRUE(testing::wait_until_waiting_for_lock(thread));
    EXPECT_EQ(read_text(running_), "old program");
    EXPECT_EQ(read_text(update_), "new program");

    installing.reset();
    EXPECT_EQ(testing::failure_of(applied.get()), std::nullopt);
    EXPECT_EQ(platform_.started_content, "new program");
    EXPECT_EQ(read_text(scratch_ / "app" / "Halvic.old.exe"), "old program");
}

TEST_F(ApplyUpdate, UpdateOnAnotherFileSystemIsCopiedIntoPlaceWhole) {
    // /dev/shm is a file system of its own on most machines; rename cannot cross over.
    struct stat here {}, there {};
    // Different st_dev values mean different file systems. If either path cannot be examined, the
    // test is skipped as well.
    if (stat(scratch_.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system to copy across";
    }
    // mkdtemp writes the chosen name over the X's, so this must be a writable array; afterwards it
    // holds the folder's path.
    char pattern[] = "/dev/shm/halvic-update-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path elsewhere = fs::path(pattern) / "Halvic.new.exe";
    write_text(elsewhere, "new program");

    // The failing start comes first, since the second call needs the update file that the first
    // one must leave behind.
    platform_.start_works = false;
    EXPECT_EQ(testing::failure_of(apply_update(elsewhere, platform_)), "Neustart fehlgeschlagen.");
    EXPECT_EQ(read_text(running_), "old program");
    EXPECT_EQ(read_text(elsewhere), "new program");  // the verified file is kept

    platform_.start_works = true;
    EXPECT_EQ(testing::failure_of(apply_update(elsewhere, platform_)), std::nullopt);
    EXPECT_EQ(platform_.started_content, "new program");
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_FALSE(fs::exists(running_.string() + ".update.tmp"));
    // This folder lies outside scratch_, so the test has to remove it itself.
    fs::remove_all(pattern);
}

}  // namespace
}  // namespace halvic
