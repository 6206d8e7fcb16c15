// Frames drawn and CPU used while the pointer moves over the window for 10 seconds
// (xdotool moves it every 2 ms), under a private X server. The frames are capped at the
// display's refresh (60 per second on a virtual display); the CPU time includes the
// software renderer's threads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <openssl/ssl.h>

#include "app/create_app.h"
#include "ui/client_window.h"
#include "ui/shell/program_icon.h"
#include "window_bench_support.h"
#include "cpu_time.h"

namespace {

using halvic::bench::cpu_seconds;

constexpr int kMoves = 5000;
constexpr const char* kPause = "0.002";

// One xdotool run that moves the pointer back and forth across the sign-in screen.
void move_pointer() {
    std::vector<std::string> args{"xdotool"};
    for (int i = 0; i < kMoves; ++i) {
        const int x = 200 + (i * 3) % 900;
        const int y = 150 + (i / 300 % 2) * 300 + (i % 7);
        args.insert(args.end(), {"mousemove", std::to_string(x), std::to_string(y), "sleep", kPause});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

}  // namespace

int main() {
    using namespace halvic;
    bench::VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::filesystem::path scratch = bench::make_scratch_folder();
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("LOCALAPPDATA", (scratch / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    OPENSSL_init_ssl(0, nullptr);

    constexpr auto kSettle = std::chrono::seconds(2);
    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    double used = 0, elapsed = 0;
    std::thread mover;

    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = [&](ClientApp&) {
        if (measuring) ++frames;
        if (!mover.joinable()) {
            mover = std::thread([&] {
                // Past the loading screen (the bootstrap has nowhere to go) to the sign-in card.
                std::this_thread::sleep_for(kSettle);
                const double before = cpu_seconds();
                const auto start = std::chrono::steady_clock::now();
                measuring = true;
                move_pointer();
                measuring = false;
                used = cpu_seconds() - before;
                elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                done = true;
                glfwPostEmptyEvent();
            });
        }
        return done.load();
    };
    auto ran = run_app_window(options, [](const AppCreationContext& creation) {
        return create_app(creation, std::nullopt);
    });
    if (mover.joinable()) mover.join();
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (!ran) {
        std::fprintf(stderr, "no window: %s\n", ran.error().c_str());
        return 1;
    }
    std::printf("pointer moving for %.1f s (%d moves): %d frames = %.1f frames/s (cap 60), %.2f s CPU = %.2f cores\n",
                elapsed, kMoves, frames.load(), frames / elapsed, used, used / elapsed);
    return 0;
}
