// The reading benchmarks' common run: our stream reader against nlohmann, RapidJSON (with
// and without its UTF-8 check) and simdjson on the same document. Every reader's records
// are first compared with ours; then the readers take turns, one run each per round in an
// order turned every round, and each one's best round is printed with the ratio to ours.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dom_extract.h"

namespace halvic::bench {

struct Contender {
    std::string name;
    std::function<std::size_t()> run;  // reads the document once; returns a record count
};

// The best time of each contender in seconds, in their order.
inline std::vector<double> interleaved_best_seconds(int rounds, const std::vector<Contender>& contenders) {
    std::vector<double> best(contenders.size(), 1e9);
    std::size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
            const std::size_t i = (turn + static_cast<std::size_t>(round)) % contenders.size();
            const auto start = std::chrono::steady_clock::now();
            sink += contenders[i].run();
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[i] = std::min(best[i], took.count());
        }
    }
    if (sink == 0) std::fprintf(stderr, "no records were read\n");
    return best;
}

struct RaceOptions {
    // Reads of the document in one timed run: a small document is read many times, so
    // that one run lasts long enough for the clock.
    int reads_per_run = 1;
    bool nlohmann_target = true;  // print the ratio against nlohmann with its target
};

// Reads `text` with our reader (`ours`, which returns the records) and with each library
// through `extract(tree, root)`; prints the figures. Exit status 1 when a reader's records
// differ from ours.
template <class Records, class Ours, class ExtractFrom, class Count>
int race_readers(const std::string& text, Ours&& ours, ExtractFrom&& extract, Count&& count,
                 RaceOptions options = {}) {
    const Records reference = ours();
    NlohmannTree nlohmann_tree;
    RapidTree<true> rapid_checked;
    RapidTree<false> rapid_unchecked;
    SimdTree simd_tree;
    auto with = [&](auto& tree) { return [&] { return extract(tree, tree.parse(text)); }; };
    auto nlohmann_read = with(nlohmann_tree);
    auto rapid_checked_read = with(rapid_checked);
    auto rapid_unchecked_read = with(rapid_unchecked);
    auto simd_read = with(simd_tree);

    struct Agreement {
        const char* name;
        bool same;
    };
    const Agreement agreements[] = {{"nlohmann", nlohmann_read() == reference},
                                    {"RapidJSON (UTF-8 checked)", rapid_checked_read() == reference},
                                    {"RapidJSON (unchecked)", rapid_unchecked_read() == reference},
                                    {"simdjson", simd_read() == reference}};
    bool all_same = true;
    for (const auto& a : agreements) {
        if (!a.same) std::fprintf(stderr, "%s extracts other records than the stream reader\n", a.name);
        all_same = all_same && a.same;
    }
    if (!all_same) return 1;

    const auto runs = [&](auto& read) {
        return [&] {
            std::size_t records = 0;
            for (int i = 0; i < options.reads_per_run; ++i) records += count(read());
            return records;
        };
    };
    const std::vector<Contender> contenders{
        {"stream reader", runs(ours)},
        {"nlohmann parse+extract", runs(nlohmann_read)},
        {"RapidJSON (UTF-8 checked)", runs(rapid_checked_read)},
        {"RapidJSON (unchecked)", runs(rapid_unchecked_read)},
        {"simdjson DOM+extract", runs(simd_read)},
    };
    constexpr int kRounds = 9;
    const std::vector<double> best = interleaved_best_seconds(kRounds, contenders);
    const double mb = static_cast<double>(text.size()) * options.reads_per_run / 1e6;
    std::printf("every reader extracts the same records; best of %d interleaved rounds each", kRounds);
    if (options.reads_per_run > 1) std::printf(" of %d reads", options.reads_per_run);
    std::printf("\n");
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        std::printf("%-28s %8.1f MB/s %8.2f us/read", contenders[i].name.c_str(), mb / best[i],
                    best[i] * 1e6 / options.reads_per_run);
        if (i > 0) std::printf("   stream reader %.2fx as fast", best[i] / best[0]);
        std::printf("\n");
    }
    if (options.nlohmann_target) {
        std::printf("ratio against nlohmann:      %8.2fx (target: at least 3x)\n", best[1] / best[0]);
    }
    return 0;
}

}  // namespace halvic::bench
