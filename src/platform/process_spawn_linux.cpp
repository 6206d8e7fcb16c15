/*
 * Starts helper programs with posix_spawnp. run_program gives the child a pipe as standard output,
 * reads it to the end and only then collects the exit status; launch_program leaves the wait to a
 * detached thread. Both refuse an empty argument list, since args[0] names the program.
 */
#include "platform/process_spawn.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace halvic {

namespace {

// The pointers refer into argv's strings, so argv must outlive the result. The extra slot holds
// the null pointer that ends an exec argument list.
std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

void wait_for(pid_t pid, int& status) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<SpawnedOutput> run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    FileActions actions;
    // dup2 clears close-on-exec on the copy, so the child keeps its standard output while the
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args = argument_vector(argv);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
    // Our write end must be closed before reading: while it is open, read never reports the end
    // and the loop would hang.
    close(pipe_fds[1]);
    if (failed != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    SpawnedOutput result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            // A path is short; an endless writer is cut off rather than stored.
            if (result.output.size() < (1u << 20)) result.output.append(buffer, static_cast<std::size_t>(n));
            // Reading goes on past the cap, so the child does not block on a full pipe. The size
            // is tested before the append, so output can pass 1 MiB by at most 4095 bytes.
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(pipe_fds[0]);
    int status = 0;
    wait_for(pid, status);
    result.exit_code = exit_code_of(status);
    return result;
}

bool launch_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args = argument_vector(argv);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0) return false;
    // Reaped in the background so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        wait_for(pid, status);
    }).detach();
    return true;
}

}  // namespace halvic
