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

// A size field of /proc/{process}/status ("VmHWM", "VmSize") in bytes; 0 when it cannot be read.
inline std::size_t status_bytes(const std::string& field, const std::string& process = "self") {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// The peak resident set ("VmHWM") in bytes, of this process or another; 0 when it cannot be read.
inline std::size_t peak_resident_bytes(const std::string& process = "self") {
    return status_bytes("VmHWM", process);
}

}  // namespace test_support
