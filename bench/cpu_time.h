// The CPU clocks the benchmarks read: the whole process's user and system time, and the
// calling thread's own.
#pragma once

#include <time.h>

namespace halvic::bench {

// The scheduler's own count, to the nanosecond: getrusage's figures move in whole ticks.
inline double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double thread_cpu_microseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace halvic::bench
