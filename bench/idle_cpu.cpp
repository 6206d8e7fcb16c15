// CPU time of an open window left alone for 10 seconds (target: under 1% of one core), and
// the frames drawn (built by the toolkit) and shown (swapped to the screen) meanwhile,
// which should be none: the sign-in card, and the main window signed in against the
// local test service with the big workspace and a text channel open (bench/measured_window.h).
// The two take turns over several runs, each in a process of its own; the medians are
// printed.
#include <chrono>
#include <cstdio>
#include <thread>

#include "measured_window.h"

namespace {

using namespace halvic;

constexpr auto kIdle = std::chrono::seconds(10);
constexpr int kRounds = 3;

void stay_idle(bench::Scene, bench::WindowPlace) { std::this_thread::sleep_for(kIdle); }

void print_run(const char* name, const bench::WindowFigures& run) {
    std::printf("  %-13s %7.3f ms CPU in %4.1f s = %6.3f%% of one core, %3d frames drawn, %3d shown\n", name,
                1000.0 * run.cpu_seconds, run.seconds, run.cpu_percent(), run.drawn, run.shown);
}

void print_medians(const char* name, const std::vector<bench::WindowFigures>& runs) {
    const double percent = bench::median_of(runs, &bench::WindowFigures::cpu_percent);
    std::printf("median %-13s %6.3f%% of one core = %.3f ms CPU per second (target < 1%%), %.1f frames drawn and "
                "%.1f shown per second\n",
                name, percent, 10.0 * percent, bench::median_of(runs, &bench::WindowFigures::drawn_per_second),
                bench::median_of(runs, &bench::WindowFigures::shown_per_second));
}

}  // namespace

int main(int argc, char** argv) {
    if (auto status = bench::run_if_measured_window(argc, argv, stay_idle)) return *status;

    const auto runs = bench::measure_both_windows(kRounds);
    if (!runs) return 1;
    std::printf("idle windows, %lld s each after %lld s at rest, %d runs each\n",
                static_cast<long long>(kIdle.count()), static_cast<long long>(bench::kSettle.count()), kRounds);
    for (int round = 0; round < kRounds; ++round) {
        print_run("sign-in card", runs->card[round]);
        print_run("main window", runs->main[round]);
    }
    bench::print_main_window_contents(runs->main.back());
    print_medians("sign-in card", runs->card);
    print_medians("main window", runs->main);
    return 0;
}
