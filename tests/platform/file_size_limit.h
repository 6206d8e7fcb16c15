// A file size limit on the whole process while it lives: every write beyond it fails
// part-way, for root too (SIGXFSZ is ignored, so the write returns an error rather than
// ending the process). The old limit and signal handler come back at its end.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace halvic::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        handler_set_ = true;
        struct rlimit limited = previous_;
        limited.rlim_cur = bytes;
        in_force_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (in_force_) setrlimit(RLIMIT_FSIZE, &previous_);
        if (handler_set_) std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit was set; a test asserts it before it relies on failing writes.
    bool in_force() const { return in_force_; }

private:
    struct rlimit previous_ {};
    void (*previous_handler_)(int) = SIG_DFL;
    bool handler_set_ = false;
    bool in_force_ = false;
};

}  // namespace halvic::testing
