#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_io.h"

namespace halvic {

namespace {

int create_exclusive(const std::filesystem::path& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

// Creates the temporary file, never opening one that exists: an existing one may belong
// to another writer that is still filling it (or to a crashed one; it is left alone).
// The specified name comes first; when it is taken, mkostemps picks a unique one
// ("prefs_v5.Ab3xYz.tmp"), itself with O_EXCL and mode 0600.
int create_temporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
    temporary = path;
    temporary.replace_extension("tmp");
    if (temporary != path) {
        int fd = create_exclusive(temporary);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    constexpr std::string_view kSuffix = ".tmp";
    std::filesystem::path without_extension = path;
    without_extension.replace_extension();
    std::string name = without_extension.string() + ".XXXXXX" + std::string(kSuffix);
    int fd = mkostemps(name.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
    if (fd >= 0) temporary = name;
    return fd;
}

// True while the name still leads to the file we wrote; someone may have removed our
// temporary file and another writer created a new one under the same name.
bool still_ours(const std::filesystem::path& temporary, const struct stat& written) {
    struct stat now {};
    return lstat(temporary.c_str(), &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino;
}

// Makes the rename itself durable; a failure here cannot undo it and is ignored.
void sync_folder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) fsync(fd.get());
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    if (path.filename().empty()) return false;
    std::filesystem::path temporary;
    UniqueFd fd(create_temporary(path, temporary));
    if (!fd.valid()) return false;

    struct stat written {};
    if (fstat(fd.get(), &written) != 0) {
        fd.reset();
        unlink(temporary.c_str());
        return false;
    }
    bool complete = write_all(fd.get(), bytes) && fsync(fd.get()) == 0;
    complete = fd.close_checked() && complete;
    if (!still_ours(temporary, written)) return false;
    if (complete && rename(temporary.c_str(), path.c_str()) == 0) {
        sync_folder(path);
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

}  // namespace halvic
