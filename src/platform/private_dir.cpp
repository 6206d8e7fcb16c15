#include "platform/private_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvic {

namespace {

bool is_private_dir_fd(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// A descriptor of the folder itself; O_NOFOLLOW makes a symbolic link fail here.
int open_dir_no_follow(const std::filesystem::path& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void create_missing_dirs(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (part.empty() || part == prefix.root_path()) continue;
        // An error here shows up in the check that follows.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

bool is_private_dir(const std::filesystem::path& folder) {
    int fd = open_dir_no_follow(folder);
    if (fd < 0) return false;
    bool is_private = is_private_dir_fd(fd);
    close(fd);
    return is_private;
}

int open_private_dir(const std::filesystem::path& folder) {
    if (folder.empty()) return -1;
    create_missing_dirs(folder);
    return open_existing_private_dir(folder);
}

int open_existing_private_dir(const std::filesystem::path& folder) {
    if (folder.empty()) return -1;
    int fd = open_dir_no_follow(folder);
    if (fd < 0) return -1;
    if (!is_private_dir_fd(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool make_private_dir(const std::filesystem::path& folder) {
    int fd = open_private_dir(folder);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace halvic
