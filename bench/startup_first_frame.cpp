// Time from process start to the first drawn frame, with a stored session and a cached
// workspace of 200 servers with 50 channels each, under a private X server, against a
// bare GLFW + Dear ImGui window of the same size with the built-in font. Each run is a
// new process (this program started again as the client or the bare window), in an order
// that turns with every run; both medians and their ratio are reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <future>
#include <optional>
#include <vector>

#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "platform/local_store.h"
#include "records/workspace.h"
#include "ui/app_window.h"
#include "ui/program_icon.h"
#include "cached_workspace.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;

constexpr int kRuns = 9;  // each kind three times in each place

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The client side: the start-up of main, reporting the instant of its first frame.
// The client; with `scripts` it starts with a toast in Cyrillic, Greek and Chinese, whose
// characters the first frame adds to the atlas.
int run_client(int report_fd, bool scripts = false) {
    OPENSSL_init_ssl(0, nullptr);
    std::optional<std::string> invite = invite_from_args({"halvic", "--portable"});
    std::future<LocalState> local_state = start_reading_local_state();
    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = [report_fd](ClientApp&) {
        const std::int64_t at = monotonic_ns();
        if (write(report_fd, &at, sizeof at) != sizeof at) return true;
        return true;
    };
    auto ran = run_app_window(options, [&invite, &local_state, scripts](const AppCreationContext& creation) {
        auto app = create_app(creation, std::move(invite), local_state.get());
        if (scripts) app->toast = Toast{"Server Щит beigetreten. Ωμέγα 中文频道", Clock::now()};
        return app;
    });
    return ran ? 0 : 1;
}

int run_bare(int report_fd) {
    return bench::run_bare_window([report_fd] {
        const std::int64_t at = monotonic_ns();
        if (write(report_fd, &at, sizeof at) != sizeof at) return true;
        return true;
    });
}

// One run of this program as `mode`: milliseconds from its start to its first frame.
std::optional<double> first_frame_ms(const char* mode) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const std::string fd_text = std::to_string(fds[1]);
    const char* child_argv[] = {"/proc/self/exe", mode, fd_text.c_str(), nullptr};
    const std::int64_t started = monotonic_ns();
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(child_argv), environ) != 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    close(fds[1]);
    std::int64_t first_frame = 0;
    const bool got = read(fds[0], &first_frame, sizeof first_frame) == sizeof first_frame;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!got) return std::nullopt;
    return static_cast<double>(first_frame - started) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0) return run_client(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--client-scripts") == 0) return run_client(std::atoi(argv[2]), true);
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
    save_workspace_cache(bench::large_workspace().user, bench::large_workspace().servers, {}, {});
    const auto cache_bytes = std::filesystem::file_size(workspace_cache_path());

    // A start right after another differs from one after a different kind of start (the
    // previous process's clean-up, warm caches), so the order turns with every run and each
    // kind takes each place in turn.
    const char* const modes[] = {"--bare", "--client", "--client-scripts"};
    std::vector<double> client, bare, scripts;
    for (int run = 0; run < kRuns; ++run) {
        std::optional<double> measured[3];
        for (int k = 0; k < 3; ++k) {
            const int mode = (run + k) % 3;
            measured[mode] = first_frame_ms(modes[mode]);
            if (!measured[mode]) {
                std::fprintf(stderr, "run %d: no first frame\n", run);
                return 1;
            }
        }
        bare.push_back(*measured[0]);
        client.push_back(*measured[1]);
        scripts.push_back(*measured[2]);
    }
    std::printf("start-up to first frame, %d servers x %d channels cached (%ju bytes), %d runs each\n", bench::kServers,
                bench::kChannelsPerServer, static_cast<std::uintmax_t>(cache_bytes), kRuns);
    std::printf("  %-8s %-8s %-8s (client with a toast in Cyrillic, Greek and Chinese)\n", "bare", "client",
                "scripts");
    for (int run = 0; run < kRuns; ++run) {
        std::printf("  %-8.1f %-8.1f %-8.1f ms\n", bare[run], client[run], scripts[run]);
    }
    const double bare_median = median(bare);
    const double client_median = median(client);
    const double scripts_median = median(scripts);
    std::printf("median bare window %.1f ms, client %.1f ms, ratio %.2f (target at most 1.30)\n", bare_median,
                client_median, client_median / bare_median);
    std::printf("median with the toast in other scripts %.1f ms, ratio %.2f\n", scripts_median,
                scripts_median / bare_median);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
