// What the benchmarks compare against: a straightforward reader written on top of
// nlohmann::json, extracting the value tree into the same records, and the timing loop.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/user.h"

namespace halvic::bench {

using nlohmann::json;

// Reads JSON objects into the client's records through small helpers, one for each kind of field,
// and times such readers. The plain helpers turn a missing key into an empty or zero value, while
// the optional ones turn a missing key or a null into nullopt. A value of the wrong type makes
// nlohmann::json throw, and nothing here catches it.
inline std::string text(const json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? std::string() : it->get<std::string>();
}
inline std::optional<std::string> optional_text(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}
// A missing key reads as false, but an explicit null throws, unlike in optional_flag.
inline bool flag(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->get<bool>();
}
inline std::optional<bool> optional_flag(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    return it->get<bool>();
}
template <class Int>
std::optional<Int> optional_int(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    return it->get<Int>();
}
// Int can't be deduced and must be named by the caller. The conversion has no range check, so it
// has to be wide enough for the values.
template <class Int>
Int integer(const json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? Int{} : it->get<Int>();
}
// Keeps the order of the array and calls element once per entry. A null value has size zero in
// nlohmann::json, so it gives an empty list like a missing key.
template <class T, class F>
std::vector<T> list(const json& o, const char* key, F&& element) {
    std::vector<T> out;
    auto it = o.find(key);
    if (it == o.end()) return out;
    out.reserve(it->size());
    for (const json& e : *it) out.push_back(element(e));
    return out;
}

inline halvic::HalvicUser extract_user(const json& o) {
    // The values are matched to the fields of HalvicUser by position alone. Swapping two
    // neighbours of the same type would still compile and fill the wrong fields.
    return {text(o, "id"),
            text(o, "username"),
            text(o, "display_name"),
            optional_text(o, "email"),
            optional_text(o, "avatar_url"),
            optional_text(o, "banner_color"),
            optional_text(o, "bio"),
            optional_text(o, "pronouns"),
            optional_text(o, "status"),
            optional_text(o, "custom_status"),
            optional_text(o, "platform_role"),
            optional_flag(o, "online"),
            optional_text(o, "nickname"),
            optional_text(o, "role_color"),
            optional_text(o, "role_name")};
}

// The fastest of several runs, in seconds.
template <class F>
double best_seconds(int rounds, F&& run) {
    // A start value above any real run, so the first round replaces it; with zero rounds it is
    // returned as it is.
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Interruptions only add time, so the minimum is the least disturbed run: 0.012, 0.010 and
        // 0.011 give 0.010.
        best = std::min(best, took.count());
    }
    return best;
}

}  // namespace halvic::bench
