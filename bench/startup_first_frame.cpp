// Time from process start to the first drawn frame, with a stored session and a cached
// workspace of 200 servers with 50 channels each, under a private X server. Each run is
// a new process (this program started again as the client); the median is reported.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include <openssl/ssl.h>

#include "app/create_app.h"
#include "app/invite.h"
#include "platform/local_store.h"
#include "records/workspace.h"
#include "ui/app_window.h"
#include "ui/program_icon.h"
#include "window_bench_support.h"

namespace {

using namespace halvic;

constexpr int kRuns = 7;
constexpr int kServers = 200;
constexpr int kChannelsPerServer = 50;

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

CachedWorkspace large_workspace() {
    CachedWorkspace workspace;
    workspace.user.id = "u-self";
    workspace.user.username = "anna";
    workspace.user.display_name = "Anna Berg";
    for (int s = 0; s < kServers; ++s) {
        HalvicServer server;
        server.id = "s" + std::to_string(s);
        server.name = "Server Nummer " + std::to_string(s);
        server.banner_color = "#3366cc";
        for (int k = 0; k < 3; ++k) {
            HalvicCategory category;
            category.id = server.id + "-k" + std::to_string(k);
            category.name = "Kategorie " + std::to_string(k);
            server.categories.push_back(category);
        }
        for (int c = 0; c < kChannelsPerServer; ++c) {
            HalvicChannel channel;
            channel.id = server.id + "-c" + std::to_string(c);
            channel.server_id = server.id;
            channel.category_id = server.categories[c % 3].id;
            channel.type = c % 10 == 9 ? "voice" : "text";
            channel.name = "kanal-" + std::to_string(c);
            channel.topic = "Worum es in diesem Kanal geht";
            server.unread_by_channel[channel.id] = static_cast<std::uint64_t>(c % 4);
            server.channels.push_back(channel);
        }
        workspace.servers.push_back(server);
    }
    return workspace;
}

// The client side: the start-up of main, reporting the instant of its first frame.
int run_client(int report_fd) {
    OPENSSL_init_ssl(0, nullptr);
    std::optional<std::string> invite = invite_from_args({"halvic", "--portable"});
    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = [report_fd](ClientApp&) {
        const std::int64_t at = monotonic_ns();
        if (write(report_fd, &at, sizeof at) != sizeof at) return true;
        return true;
    };
    auto failure = run_app_window(options, [&invite](const AppCreationContext& creation) {
        return create_app(creation, std::move(invite));
    });
    return failure ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0) return run_client(std::atoi(argv[2]));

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
    save_workspace_cache(large_workspace().user, large_workspace().servers, {}, {});
    const auto cache_bytes = std::filesystem::file_size(workspace_cache_path());

    std::vector<double> milliseconds;
    for (int run = 0; run < kRuns; ++run) {
        int fds[2];
        if (pipe(fds) != 0) return 1;
        const std::string fd_text = std::to_string(fds[1]);
        const char* child_argv[] = {"/proc/self/exe", "--client", fd_text.c_str(), nullptr};
        const std::int64_t started = monotonic_ns();
        pid_t pid = -1;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char**>(child_argv), environ) != 0) {
            return 1;
        }
        close(fds[1]);
        std::int64_t first_frame = 0;
        const bool got = read(fds[0], &first_frame, sizeof first_frame) == sizeof first_frame;
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!got) {
            std::fprintf(stderr, "run %d: no first frame\n", run);
            return 1;
        }
        milliseconds.push_back(static_cast<double>(first_frame - started) / 1e6);
    }
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("start-up to first frame, %d servers x %d channels cached (%ju bytes), %d runs\n", kServers,
                kChannelsPerServer, static_cast<std::uintmax_t>(cache_bytes), kRuns);
    for (double ms : milliseconds) std::printf("  %.1f ms\n", ms);
    std::printf("median %.1f ms (min %.1f, max %.1f)\n", sorted[sorted.size() / 2], sorted.front(), sorted.back());
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
