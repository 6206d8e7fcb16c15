#include "platform/file_read.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_io.h"

namespace halvic {

namespace {

// O_NONBLOCK keeps the open itself from waiting for a writer when the name is a FIFO;
// the type is checked on the open descriptor before anything is read.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

std::optional<std::string> read_open_file(int fd, std::size_t max_bytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = read_some(fd, buffer, sizeof buffer);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        // The file may grow while it is read; the bound holds for what is read too.
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) return std::nullopt;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::optional<std::string> read_and_close(int fd, std::size_t max_bytes) {
    const UniqueFd file(fd);
    if (!file.valid()) return std::nullopt;
    return read_open_file(file.get(), max_bytes);
}

}  // namespace

std::optional<std::string> read_file_capped(const std::filesystem::path& path, std::size_t max_bytes) {
    return read_and_close(open(path.c_str(), kOpenFlags), max_bytes);
}

std::optional<std::string> read_file_capped_at(int folder_fd, const std::string& name, std::size_t max_bytes) {
    if (folder_fd < 0) return std::nullopt;
    return read_and_close(openat(folder_fd, name.c_str(), kOpenFlags), max_bytes);
}

}  // namespace halvic
