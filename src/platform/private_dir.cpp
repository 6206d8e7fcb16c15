#include "platform/private_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_io.h"

namespace halvic {

namespace {

bool is_own_dir(const struct stat& info) { return S_ISDIR(info.st_mode) && info.st_uid == geteuid(); }

bool is_private_dir_fd(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    return is_own_dir(info) && (info.st_mode & 077) == 0;
}

// A folder of ours is made private through its descriptor, so the mode changes on the
// very folder that was checked; anyone else's folder is left alone.
bool take_private_dir_fd(int fd, LooseFolder loose) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !is_own_dir(info)) return false;
    if ((info.st_mode & 077) == 0) return true;
    if (loose == LooseFolder::refuse) return false;
    if (fchmod(fd, 0700) != 0) return false;
    return is_private_dir_fd(fd);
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

int open_taken_dir(const std::filesystem::path& folder, LooseFolder loose) {
    if (folder.empty()) return -1;
    UniqueFd fd(open_dir_no_follow(folder));
    if (!fd.valid() || !take_private_dir_fd(fd.get(), loose)) return -1;
    return fd.release();
}

}  // namespace

bool is_private_dir(const std::filesystem::path& folder) {
    const UniqueFd fd(open_dir_no_follow(folder));
    return fd.valid() && is_private_dir_fd(fd.get());
}

int open_private_dir(const std::filesystem::path& folder) {
    if (folder.empty()) return -1;
    create_missing_dirs(folder);
    return open_existing_private_dir(folder);
}

int open_existing_private_dir(const std::filesystem::path& folder) {
    return open_taken_dir(folder, LooseFolder::make_private);
}

bool make_private_dir(const std::filesystem::path& folder, LooseFolder loose) {
    if (folder.empty()) return false;
    create_missing_dirs(folder);
    return UniqueFd(open_taken_dir(folder, loose)).valid();
}

}  // namespace halvic
