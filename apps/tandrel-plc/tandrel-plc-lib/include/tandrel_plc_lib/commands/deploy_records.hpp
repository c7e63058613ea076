#pragma once
// Records shared by the two deploy commands: the mapping rows the interface sends, their copy
// into the I/O state's list, and the deploy result.

#include "tandrel_plc_lib/commands/io.hpp"

#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandrel_plc_lib::commands::target {

// One row of the I/O mapping panel; `protocol_address` may be left out (empty).
struct FrontendIoMapping {
    std::string variable;
    std::string direction;
    std::string address;
    std::string driver_id;
    std::string protocol_address;
    friend bool operator==(const FrontendIoMapping&, const FrontendIoMapping&) = default;
};

struct DeployResult {
    bool success = false;
    std::string message;
    std::optional<std::uint64_t> byte_count;
};

json_io::Status read_value(const json_io::Value& v, FrontendIoMapping& out, json_io::Origin origin);
json_io::Value to_json(const DeployResult& result);

// The rows in the interface form of the I/O state's mapping list, in row order.
std::vector<io::IoMapping> frontend_cache(const std::vector<FrontendIoMapping>& rows);

}  // namespace tandrel_plc_lib::commands::target
