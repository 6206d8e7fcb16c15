// Starting programs for the window tests: posix_spawn with an argument vector and an
// explicit environment, output to files, never a shell.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvic::testing {

struct Spawned {
    pid_t pid = -1;
};

// Starts the program; stdout and stderr go to the given files (or /dev/null).
inline pid_t spawn_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& out_file = "/dev/null", const std::string& err_file = "/dev/null",
                           int extra_fd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (extra_fd >= 0) posix_spawn_file_actions_adddup2(&actions, extra_fd, 3);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process to end; none when it is still running at the time-out.
inline std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        usleep(10000);
    }
}

inline void stop_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (!wait_exit(pid, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        wait_exit(pid, std::chrono::seconds(5));
    }
}

// Runs a program to its end and returns its stdout.
inline std::string run_for_output(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                  const std::filesystem::path& scratch_file) {
    pid_t pid = spawn_program(argv, env, scratch_file.string());
    if (pid < 0) return {};
    wait_exit(pid, std::chrono::seconds(20));
    std::FILE* f = std::fopen(scratch_file.c_str(), "rb");
    std::string out;
    if (f) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// The id of the program's mapped window titled "Halvic", waited for; empty when none was
// mapped in time.
inline std::string wait_for_program_window(const std::map<std::string, std::string>& tool_env,
                                           const std::filesystem::path& scratch_file,
                                           std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string found =
            run_for_output({"xdotool", "search", "--onlyvisible", "--name", "^Halvic$"}, tool_env, scratch_file);
        if (!found.empty()) return found.substr(0, found.find('\n'));
        if (std::chrono::steady_clock::now() >= until) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A private X server on a display number it picks itself; stopped at the end.
class VirtualDisplay {
public:
    // `keep_resources`: the server does not reset when its last client leaves, so that
    // resources merged by xrdb stay for the program started after it.
    explicit VirtualDisplay(const std::string& screen = "1920x1080x24", bool keep_resources = false) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        if (keep_resources) argv.push_back("-noreset");
        pid_ = spawn_program(argv, {{"PATH", "/usr/bin:/bin"}}, "/dev/null", "/dev/null", fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() { stop_process(pid_); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // empty when Xvfb did not start

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace halvic::testing
