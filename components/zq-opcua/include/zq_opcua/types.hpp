#pragma once
// Records of the OPC UA client layer: connection settings, nodes and read results.

#include <json_io/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zq_opcua::types {

struct OpcUaConfig {
    std::string endpoint_url;     // opc.tcp://10.0.0.5:4840/
    std::string security_policy;  // short name or URI, see policy_uri
    std::string security_mode;    // see parse_mode
    std::optional<std::string> username;
    std::optional<std::string> password;
};

struct OpcUaNode {
    std::string node_id;       // see parse_node_id
    std::string display_name;  // carried into the read result, never sent
    std::string data_type;     // OPC UA type name for writes (see json_to_variant); may be empty
};

struct OpcUaValue {
    std::string node_id;
    std::string display_name;
    json_io::Value value;  // null when the node has none
    // Local wall-clock time of the read request, milliseconds since 1970 (0 before that).
    std::uint64_t timestamp_ms = 0;
};

}  // namespace zq_opcua::types
