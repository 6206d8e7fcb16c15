// The peak resident memory that a stretch of work adds, measured on Linux: memory freed
// before is handed back first (AddressSanitizer would otherwise keep it in its quarantine
// and give it back during the work, hiding what the work takes), then the high-water
// mark is reset to the resident size (clear_refs) and read again at the end.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#else
#include <malloc.h>
#endif

namespace halvic::testing {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or 0 when missing.
inline std::uint64_t memory_status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

class PeakMemory {
public:
    PeakMemory() {
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_purge_allocator();
#else
        malloc_trim(0);
#endif
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = memory_status_bytes("VmRSS");
    }

    // How far the resident size rose above the start, at its highest.
    std::uint64_t rise() const {
        const std::uint64_t peak = memory_status_bytes("VmHWM");
        return peak > start_ ? peak - start_ : 0;
    }

private:
    std::uint64_t start_ = 0;
};

}  // namespace halvic::testing
