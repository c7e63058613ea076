#pragma once
// The test process's own memory as the system counts it, for bounds on what hostile input may cost.

#include <fstream>
#include <string>

namespace test_support {

// Under AddressSanitizer freed memory waits in quarantine and every byte has shadow, so a peak
// says little about the program's own use: tight bounds are checked in the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool peak_memory_is_meaningful = false;
#else
inline constexpr bool peak_memory_is_meaningful = true;
#endif

// The peak resident set ("VmHWM" in /proc/self/status) in bytes; 0 when it cannot be read.
inline std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

}  // namespace test_support
