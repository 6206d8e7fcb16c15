// Seeing that a thread waits for a file lock that the test holds: the system call it
// sits in, as the kernel shows it.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace halvic::testing {

// Waits until the thread whose id arrives in `thread` sits in flock(2), which it does
// only while someone else holds the lock. False when that has not happened in time.
inline bool wait_until_waiting_for_lock(const std::atomic<pid_t>& thread,
                                        std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const pid_t id = thread.load(); id != 0) {
            std::ifstream in("/proc/self/task/" + std::to_string(id) + "/syscall");
            long number = -1;
            if (in >> number && number == SYS_flock) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace halvic::testing
