// CPU time of an open, idle window over 10 seconds (target: under 1% of one core), under
// a private X server. Also counts the frames drawn meanwhile, which should be none.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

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

}  // namespace

int main() {
    using namespace halvic;
    bench::VirtualDisplay display;
    if (display.name().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::filesystem::path scratch = bench::make_scratch_folder();
    // These have to be set before the window and the app are created, since the settings are read
    // from the environment. The scratch folders keep the user's own profile out of the
    // measurement.
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("LOCALAPPDATA", (scratch / "local").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    OPENSSL_init_ssl(0, nullptr);

    constexpr auto kSettle = std::chrono::seconds(2);
    constexpr auto kIdle = std::chrono::seconds(10);
    // The timer thread and the window's callback share these. The plain double below needs no
    // atomic, as it is read only after the join.
    std::atomic<bool> measuring{false};
    std::atomic<bool> done{false};
    std::atomic<int> idle_frames{0};
    double used = 0;
    std::thread timer;

    WindowOptions options;
    options.icon_png = program_icon_png();
    options.after_frame = [&](ClientApp&) {
        if (measuring) ++idle_frames;
        // The thread becomes joinable on the first frame and stays so until the join, so later
        // frames start no second timer.
        if (!timer.joinable()) {
            timer = std::thread([&] {
                // Let start-up work (fonts, the bootstrap attempt) finish first.
                std::this_thread::sleep_for(kSettle);
                const double before = cpu_seconds();
                measuring = true;
                std::this_thread::sleep_for(kIdle);
                measuring = false;
                used = cpu_seconds() - before;
                done = true;
                // An idle window sleeps until an event arrives. This one wakes it for one more
                // frame, whose callback sees done and returns true; measuring is already off, so
                // that frame is not counted.
                glfwPostEmptyEvent();
            });
        }
        return done.load();
    };
    auto ran = run_app_window(options, [](const AppCreationContext& creation) {
        return create_app(creation, std::nullopt);
    });
    // Needed before used is read, and because destroying a joinable std::thread terminates the
    // program.
    if (timer.joinable()) timer.join();
    if (!ran) {
        std::fprintf(stderr, "no window: %s\n", ran.error().c_str());
        return 1;
    }
    const double idle_seconds = std::chrono::duration<double>(kIdle).count();
    // For example, 0.05 s of CPU in the 10 s prints as 0.50%.
    std::printf("idle window: %.3f s CPU in %.0f s = %.2f%% of one core (target < 1%%), %d frames drawn\n", used,
                idle_seconds, 100.0 * used / idle_seconds, idle_frames.load());
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return 0;
}
