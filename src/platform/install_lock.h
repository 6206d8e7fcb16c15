// The lock that two copies of the program take before they change the program files in
// the data folder (installing, removing leftovers, downloading an update), so that one
// never copies or moves a file the other is writing.
#pragma once

#include <filesystem>

#include "platform/posix_io.h"

namespace halvic {

class InstallLock {
public:
    enum class Mode { Wait, TryOnce };
    // Locks "install.lock" in the folder; with TryOnce it gives up at once when another
    // process holds it.
    InstallLock(const std::filesystem::path& data_folder, Mode mode);
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

    bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

}  // namespace halvic
