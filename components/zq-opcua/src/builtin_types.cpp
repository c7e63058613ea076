/*
 * Converts system clock times to OPC UA ticks and gives message security modes a printable name.
 */
#include "zq_opcua/ua/builtin_types.hpp"

namespace zq_opcua::ua {

DateTime DateTime::from(std::chrono::system_clock::time_point time) {
    // A tick is 100 ns, so a time 1.5 s after the Unix epoch becomes unix_epoch_ticks +
    // 15,000,000.
    auto since_unix =
        std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
            time.time_since_epoch());
    return DateTime{unix_epoch_ticks + since_unix.count()};
}

std::string_view mode_name(MessageSecurityMode mode) {
    switch (mode) {
        case MessageSecurityMode::None:
            return "None";
        case MessageSecurityMode::Sign:
            return "Sign";
        case MessageSecurityMode::SignAndEncrypt:
            return "SignAndEncrypt";
        case MessageSecurityMode::Invalid:
            break;
    }
    return "Invalid";
}

}  // namespace zq_opcua::ua
