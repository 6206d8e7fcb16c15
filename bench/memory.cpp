// Resident memory of the client with a stored session and the big cached workspace
// (200 servers x 50 channels) once its first frames are drawn, against a bare GLFW +
// Dear ImGui window of the same size with the built-in font, under a private X server.
// Each is measured in a new process (this program started again); the medians of both
// and their difference are reported.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "platform/local_store.h"
#include "ui/app_window.h"
#include "ui/program_icon.h"
#include "cached_workspace.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;

// Compares the memory of two kinds of child process, the full client and a bare window. The parent
// sets up the display, a scratch folder, stored preferences and a cached workspace, then starts
// its own executable once per measurement with a mode argument and the number of a pipe
// descriptor. The child opens its window, writes its resident size into that pipe after a fixed
// number of frames and exits. The parent collects the figures and prints the medians.
constexpr int kRuns = 5;
// Measured after this many frames: the first, and the one that confirms it settled.
constexpr int kFramesBeforeMeasuring = 2;

// The raw bytes of a long suffice because both ends of the pipe run the same program. A failed
// write needs no handling here: the parent then finds too few bytes and reports no measurement.
void report(int fd) {
    const long bytes = bench::resident_bytes();
    if (write(fd, &bytes, sizeof bytes) != sizeof bytes) return;
}

int run_client(int report_fd) {
    OPENSSL_init_ssl(0, nullptr);
    std::optional<std::string> invite = invite_from_args({"halvic", "--portable"});
    WindowOptions options;
    options.icon_png = program_icon_png();
    int frames = 0;
    options.after_frame = [&](ClientApp&) {
        // Frame 1 returns false and the loop goes on; frame 2 reports while the window is still
        // open, then returns true to end it.
        if (++frames < kFramesBeforeMeasuring) return false;
        report(report_fd);
        return true;
    };
    auto failure = run_app_window(options, [&invite](const AppCreationContext& creation) {
        return create_app(creation, std::move(invite));
    });
    return failure ? 1 : 0;
}

int run_bare(int report_fd) {
    int frames = 0;
    return bench::run_bare_window([&] {
        if (++frames < kFramesBeforeMeasuring) return false;
        report(report_fd);
        return true;
    });
}

// Runs one child in the given mode and returns its resident size in units of 1024 x 1024 bytes, so
// 52,428,800 bytes give 50.0. Any failure to start or report gives nullopt.
std::optional<double> resident_mb(const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    // The pipe is made without close-on-exec, so the child inherits the write end under this same
    // number.
    const std::string fd_text = std::to_string(fds[1]);
    const char* child_argv[] = {"/proc/self/exe", mode, fd_text.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(child_argv), environ) != 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    // The parent must drop its own write end before reading; otherwise a child that dies without
    // reporting would leave the read waiting forever instead of seeing the end of the pipe.
    close(fds[1]);
    long bytes = 0;
    const bool got = read(fds[0], &bytes, sizeof bytes) == sizeof bytes;
    close(fds[0]);
    int status = 0;
    // Reaps the child, so it is gone before the next measurement starts.
    waitpid(pid, &status, 0);
    if (!got) return std::nullopt;
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; of five values it
// takes the third.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes come before any set-up, so a child uses the display and folders inherited
    // through the environment instead of making its own.
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0) return run_client(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--bare") == 0) return run_bare(std::atoi(argv[2]));

    bench::VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::filesystem::path scratch = bench::make_scratch_folder();
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("LOCALAPPDATA", (scratch / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    save_prefs(LocalPrefs{Theme::Graphite, "bench-token", "bench-csrf"});
    const CachedWorkspace workspace = bench::large_workspace();
    save_workspace_cache(workspace.user, workspace.servers, {}, {});

    std::vector<double> client, bare;
    for (int run = 0; run < kRuns; ++run) {
        const auto bare_mb = resident_mb("--bare");
        const auto client_mb = resident_mb("--client");
        // One missing figure ends the whole benchmark, so both medians rest on kRuns values.
        if (!bare_mb || !client_mb) {
            std::fprintf(stderr, "run %d: no measurement\n", run);
            return 1;
        }
        bare.push_back(*bare_mb);
        client.push_back(*client_mb);
    }
    const double bare_median = median(bare);
    const double client_median = median(client);
    std::printf("resident memory after %d frames, %d servers x %d channels cached, %d runs each\n",
                kFramesBeforeMeasuring, bench::kServers, bench::kChannelsPerServer, kRuns);
    std::printf("median bare window %.1f MB, client %.1f MB, difference %.1f MB (target at most 40)\n", bare_median,
                client_median, client_median - bare_median);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
