/*
 * Wraps raw descriptors and transfers: UniqueFd passes ownership on through release(), and the
 * loops hide interrupted and partial calls.
 */
#include "platform/posix_io.h"

#include <unistd.h>

#include <cerrno>

namespace halvic {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed first, or it would leak when fd_ is overwritten.
        reset();
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset() {
    if (fd_ >= 0) ::close(release());
}

// The descriptor is given up even when close fails, so it is not closed twice. With none held,
// close(-1) fails and the result is false.
bool UniqueFd::close_checked() { return ::close(release()) == 0; }

ssize_t read_some(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

ssize_t read_full(int fd, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read_some(fd, bytes + done, size - done);
        if (got < 0) return -1;
        // End of file gives a short count: 20 when 32 bytes were asked for and 20 exist.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool write_all(int fd, const void* bytes, std::size_t size) {
    const auto* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace halvic
