// Frames drawn (built by the toolkit) and shown (swapped to the screen), and CPU used,
// while the pointer moves over a window for about 10 seconds (xdotool moves it every 2 ms),
// under a private X server: over the sign-in card, and over the main window's server rail,
// sidebar and message list, signed in against the local test service with the big
// workspace and a text channel open (bench/measured_window.h). The two take turns over
// several runs, each in a process of its own; the medians are printed. Frames are capped at
// the display's refresh (60 per second on a virtual display); the CPU time includes the
// software renderer's threads.
#include <cstdio>
#include <string>
#include <vector>

#include "measured_window.h"

namespace {

using namespace halvic;

constexpr int kMoves = 5000;
constexpr const char* kPause = "0.002";
constexpr int kRounds = 3;

// Where the pointer goes in the window, back and forth along lines: across the sign-in
// card, or across the rail (0-68), the sidebar (68-312) and the message list of the main
// window.
struct PointerPoint {
    int x, y;
};

PointerPoint pointer_point(bench::Scene scene, int i) {
    if (scene == bench::Scene::SignInCard) return {200 + (i * 3) % 900, 150 + (i / 300 % 2) * 300 + (i % 7)};
    return {10 + (i * 3) % 990, 120 + (i / 330 % 4) * 180 + (i % 7)};
}

// One xdotool run that moves the pointer over the window's scene.
void move_pointer(bench::Scene scene, bench::WindowPlace place) {
    std::vector<std::string> args{"xdotool"};
    for (int i = 0; i < kMoves; ++i) {
        const PointerPoint point = pointer_point(scene, i);
        args.insert(args.end(), {"mousemove", std::to_string(place.x + point.x), std::to_string(place.y + point.y),
                                 "sleep", kPause});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
}

void print_run(const char* name, const bench::WindowFigures& run) {
    std::printf("  %-13s %4.1f s: %4d frames drawn = %4.1f/s, %4d shown = %4.1f/s, %5.2f s CPU = %.2f cores\n", name,
                run.seconds, run.drawn, run.drawn_per_second(), run.shown, run.shown_per_second(), run.cpu_seconds,
                run.cpu_percent() / 100.0);
}

void print_medians(const char* name, const std::vector<bench::WindowFigures>& runs) {
    std::printf("median %-13s %.1f frames drawn and %.1f shown per second (cap 60), %.2f cores\n", name,
                bench::median_of(runs, &bench::WindowFigures::drawn_per_second),
                bench::median_of(runs, &bench::WindowFigures::shown_per_second),
                bench::median_of(runs, &bench::WindowFigures::cpu_percent) / 100.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = bench::run_if_measured_window(argc, argv, move_pointer)) return *status;

    const auto runs = bench::measure_both_windows(kRounds);
    if (!runs) return 1;
    std::printf("pointer moving over the window (%d moves, one every %s s), %d runs each\n", kMoves, kPause, kRounds);
    for (int round = 0; round < kRounds; ++round) {
        print_run("sign-in card", runs->card[round]);
        print_run("main window", runs->main[round]);
    }
    bench::print_main_window_contents(runs->main.back());
    print_medians("sign-in card", runs->card);
    print_medians("main window", runs->main);
    return 0;
}
