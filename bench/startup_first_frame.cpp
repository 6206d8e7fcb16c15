// Time from process start to the first drawn frame, with a stored session and a cached
// workspace of 200 servers with 50 channels each, under a private X server, against a
// bare GLFW + Dear ImGui window of the same size with the built-in font (bench/bare_window,
// which loads nothing of the client), whose first frame draws a window with a line of
// text. Each run is a new process (this program started again as the client, or the bare
// window), in an order that turns with every run; the medians and their ratio are
// reported. For comparison also the bare window whose first frame draws nothing (a window
// the toolkit sizes itself is hidden in its first frame), which spares it the renderer's
// first drawing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <iterator>
#include <optional>
#include <vector>

#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "platform/local_store.h"
#include "records/workspace.h"
#include "ui/client_window.h"
#include "ui/shell/program_icon.h"
#include "cached_workspace.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;

constexpr int kRuns = 12;  // each kind three times in each place

// The client: the start-up of main, reporting the instant of its first frame. With
// `scripts` it starts with a toast in Cyrillic, Greek and Chinese, whose characters the
// first frame adds to the atlas.
int run_client(int report_fd, bool scripts = false) {
    OPENSSL_init_ssl(0, nullptr);
    std::optional<std::string> invite = invite_from_args({"halvic", "--portable"});
    std::future<LocalState> local_state = start_reading_local_state();
    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = [report_fd](ClientApp&) {
        bench::report(report_fd, bench::monotonic_ns());
        return true;
    };
    auto ran = run_app_window(options, [&invite, &local_state, scripts](const AppCreationContext& creation) {
        auto app = create_app(creation, std::move(invite), local_state.get());
        if (scripts) app->toast = Toast{"Server Щит beigetreten. Ωμέγα 中文频道", Clock::now()};
        return app;
    });
    return ran ? 0 : 1;
}

// One run of the program: milliseconds from its start to its first frame.
std::optional<double> first_frame_ms(std::vector<std::string> program) {
    const std::int64_t started = bench::monotonic_ns();
    const auto first_frame = bench::run_reporting<std::int64_t>(std::move(program));
    if (!first_frame) return std::nullopt;
    return static_cast<double>(*first_frame - started) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0) return run_client(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--client-scripts") == 0) return run_client(std::atoi(argv[2]), true);

    const bench::BenchDesktop desktop;
    if (!desktop.ready()) return 1;
    bench::store_session_with_large_workspace();
    const auto cache_bytes = std::filesystem::file_size(workspace_cache_path());

    // A start right after another differs from one after a different kind of start (the
    // previous process's clean-up, warm caches), so the order turns with every run and each
    // kind takes each place in turn.
    const std::vector<std::string> programs[] = {{bench::bare_window_program(), "--first-frame"},
                                                 {"/proc/self/exe", "--client"},
                                                 {"/proc/self/exe", "--client-scripts"},
                                                 {bench::bare_window_program(), "--first-frame-auto-sized"}};
    constexpr int kKinds = static_cast<int>(std::size(programs));
    std::vector<double> client, bare, scripts, empty;
    for (int run = 0; run < kRuns; ++run) {
        std::optional<double> measured[kKinds];
        for (int k = 0; k < kKinds; ++k) {
            const int mode = (run + k) % kKinds;
            measured[mode] = first_frame_ms(programs[mode]);
            if (!measured[mode]) {
                std::fprintf(stderr, "run %d: no first frame\n", run);
                return 1;
            }
        }
        bare.push_back(*measured[0]);
        client.push_back(*measured[1]);
        scripts.push_back(*measured[2]);
        empty.push_back(*measured[3]);
    }
    std::printf("start-up to first frame, %d servers x %d channels cached (%ju bytes), %d runs each\n", bench::kServers,
                bench::kChannelsPerServer, static_cast<std::uintmax_t>(cache_bytes), kRuns);
    std::printf("  %-8s %-8s %-8s %-8s (scripts: a toast in Cyrillic, Greek and Chinese; empty: the bare window's\n"
                "  first frame draws nothing)\n",
                "bare", "client", "scripts", "empty");
    for (int run = 0; run < kRuns; ++run) {
        std::printf("  %-8.1f %-8.1f %-8.1f %-8.1f ms\n", bare[run], client[run], scripts[run], empty[run]);
    }
    const double bare_median = median(bare);
    const double client_median = median(client);
    const double scripts_median = median(scripts);
    std::printf("median bare window %.1f ms, client %.1f ms, ratio %.2f (target at most 1.30)\n", bare_median,
                client_median, client_median / bare_median);
    std::printf("median with the toast in other scripts %.1f ms, ratio %.2f\n", scripts_median,
                scripts_median / bare_median);
    const double empty_median = median(empty);
    std::printf("median bare window with an empty first frame %.1f ms, the client's ratio to it %.2f\n", empty_median,
                client_median / empty_median);
    return 0;
}
