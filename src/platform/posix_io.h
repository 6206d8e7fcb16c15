// The small POSIX pieces every file job needs: an owned descriptor that is closed on
// every path, and reads and writes that retry after a signal and after short transfers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace halvic {

// An open file descriptor (or -1), closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release();
    // Closes the descriptor now (when there is one), ignoring the outcome.
    void reset();
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool close_checked();

private:
    int fd_ = -1;
};

// One read, repeated while a signal interrupts it: the count (0 at the end), -1 on error.
ssize_t read_some(int fd, void* buffer, std::size_t size);

// Reads until `size` bytes are in or the file ends: the count read, -1 on error.
ssize_t read_full(int fd, void* buffer, std::size_t size);

// Writes every byte, after signals and short writes too; false on an error.
bool write_all(int fd, const void* bytes, std::size_t size);
inline bool write_all(int fd, std::string_view bytes) { return write_all(fd, bytes.data(), bytes.size()); }

}  // namespace halvic
