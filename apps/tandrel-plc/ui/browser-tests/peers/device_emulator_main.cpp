// The backend tests' device emulator as a program of its own, for the browser tests: it prints
// its address, runs in live mode (START streams state and values, FORCE shows in the next
// update) and ends when its standard input closes.
#include "device_emulator.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main() {
    tandrel_test::DeviceEmulator device;
    device.set_live(true);
    std::printf("%s\n", device.address().c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
