#include "platform/update_apply.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include "platform/install.h"
#include "platform/install_lock.h"

namespace halvic {

namespace {

// The copy fallback for a new file that cannot be renamed into place (another file
// system): a copy beside the target, renamed over it once complete, so that the target
// is either the whole new program or not there at all.
bool copy_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::path temporary = to;
    temporary += ".update.tmp";
    std::error_code error;
    std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing, error);
    if (!error && ::chmod(temporary.c_str(), 0755) == 0) {
        std::filesystem::rename(temporary, to, error);
        if (!error) return true;
    }
    std::filesystem::remove(temporary, error);
    return false;
}

}  // namespace

Result<void> apply_update(const std::filesystem::path& new_program, DesktopPlatform& platform) {
    const auto running = platform.running_program();
    if (!running) return fail_with(std::string(kNoProgramPathText));
    // A copy that installs itself moves the same program files; the update waits until
    // it is done. The lock lives in the data folder, where the verified file waits.
    std::optional<FolderLock> lock;
    lock.emplace(new_program.parent_path(), kInstallLockName, FolderLock::Mode::Wait);
    const std::filesystem::path old = previous_program_path(*running);
    std::error_code error;
    std::filesystem::remove(old, error);
    std::filesystem::rename(*running, old, error);
    if (error) return fail_with(std::string(kCannotMoveRunningText));

    ::chmod(new_program.c_str(), 0755);
    bool in_place = false;
    bool moved = false;
    std::filesystem::rename(new_program, *running, error);
    if (!error) {
        in_place = moved = true;
    } else {
        // The verified file stays where it is until its copy has started.
        in_place = copy_into_place(new_program, *running);
    }
    // The new program removes the leftovers at its start, under this same lock.
    lock.reset();
    if (in_place && platform.start_detached(*running, {"--updated"})) {
        if (!moved) std::filesystem::remove(new_program, error);
        platform.end_process();
        return {};
    }
    // Back to the program that runs now, and the update back to where it waits, so that
    // the next start does not find its program file gone.
    lock.emplace(new_program.parent_path(), kInstallLockName, FolderLock::Mode::Wait);
    if (in_place) {
        if (moved) {
            std::filesystem::rename(*running, new_program, error);
        } else {
            std::filesystem::remove(*running, error);
        }
    }
    std::filesystem::rename(old, *running, error);
    return fail_with(std::string(kRestartFailedText));
}

}  // namespace halvic
