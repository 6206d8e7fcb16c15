// Shared by the window benchmarks: a private X server (Xvfb picks its own display
// number), a scratch data folder, the resident memory of this process, and the runs of
// a program (the client or bench/bare_window) that report one figure through a pipe.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace halvic::bench {

class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr};
        posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A figure of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
inline long status_bytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::char_traits<char>::length(key);
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + length) * 1024;
    }
    return 0;
}

// This process's resident memory now, and the most it has had.
inline long resident_bytes() { return status_bytes("VmRSS:"); }
inline long peak_resident_bytes() { return status_bytes("VmHWM:"); }

// The memory of a window is read after this many frames: the first, and the one that
// confirms it settled.
constexpr int kFramesBeforeMeasuring = 2;

struct MemoryReading {
    long resident = 0;
    long peak = 0;
};

// CLOCK_MONOTONIC, which every process of the machine shares.
inline std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// A child's one report to the benchmark that started it.
template <typename Value>
void report(int fd, const Value& value) {
    if (write(fd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return;
}

// Starts the program with its arguments and the number of a pipe's writing end last, and
// reads the one report it writes there; none when it ends without one.
template <typename Value>
std::optional<Value> run_reporting(std::vector<std::string> arguments) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    arguments.push_back(std::to_string(fds[1]));
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    close(fds[1]);
    Value value{};
    const bool got = read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got) return std::nullopt;
    return value;
}

#ifdef HALVIC_BARE_WINDOW
// bench/bare_window: the baseline window, with nothing of the client loaded.
inline std::string bare_window_program() { return HALVIC_BARE_WINDOW; }
#endif

inline std::filesystem::path make_scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvic-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// A private X server and a scratch data folder for the client windows this benchmark
// starts: DISPLAY, LOCALAPPDATA and XDG_CONFIG_HOME point there. The folder goes with it.
class BenchDesktop {
public:
    BenchDesktop() {
        if (display_.name().empty()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return;
        }
        setenv("DISPLAY", display_.name().c_str(), 1);
        setenv("LOCALAPPDATA", (scratch_ / "local").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    }
    ~BenchDesktop() {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    BenchDesktop(const BenchDesktop&) = delete;
    BenchDesktop& operator=(const BenchDesktop&) = delete;

    bool ready() const { return !display_.name().empty(); }

private:
    VirtualDisplay display_;
    std::filesystem::path scratch_ = make_scratch_folder();
};

}  // namespace halvic::bench
