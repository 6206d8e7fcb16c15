// Locks that copies of the program take in the data folder before they change files
// there, so that one never copies, moves or writes a file another is using. Each set of
// files has a lock of its own: a start that installs never waits for an update that is
// still downloading.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/posix_io.h"

namespace halvic {

// The program files: installing, removing leftovers, putting an update in place.
inline constexpr std::string_view kInstallLockName = "install.lock";
// The update's partial and verified download.
inline constexpr std::string_view kDownloadLockName = "update.lock";

// Holds the named lock file in the folder while it lives (flock, so it goes with the
// process that holds it).
class FolderLock {
public:
    enum class Mode { Wait, TryOnce };
    // With TryOnce it gives up at once when another holder has it.
    FolderLock(const std::filesystem::path& folder, std::string_view name, Mode mode);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

}  // namespace halvic
