#pragma once
// The OPC UA client layer: one client object that connects a session with the settings of an
// OpcUaConfig and reads and writes nodes with JSON values, plus the functions that turn texts
// into security settings and node ids and convert values between JSON and OPC UA variants.
//
//   OpcUaProtocolClient client;
//   if (auto done = client.connect({"opc.tcp://10.0.0.5:4840/", "", "", {}, {}}); !done) ...
//   auto values = client.read_tags({{"ns=2;s=Memory.7", "Memory_7", ""}});
//   client.write_tag({"ns=2;s=Memory.7", "Memory_7", "Double"}, {.value = 2.5});
//
// While it connects, the client writes progress lines to standard error ("[OPCUA-CLIENT] ...").
// Failures are texts ("Not connected", "Read failed: BadNodeIdUnknown", ...). The client is not
// synchronised: its single owner serialises all calls.

#include "zq_opcua/types.hpp"
#include "zq_opcua/ua/builtin_types.hpp"
#include "zq_opcua/ua/session.hpp"
#include "zq_opcua/ua/session_task.hpp"

#include <json_io/value.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq_opcua::opcua_client {

using types::OpcUaConfig;
using types::OpcUaNode;
using types::OpcUaValue;
using ua::MessageSecurityMode;
using ua::NodeId;
using ua::Variant;

// "" and "none" → None; "sign" → Sign; "sign_and_encrypt", "signandencrypt", "signencrypt",
// "encrypt" → SignAndEncrypt (trimmed, ASCII letters compared in lower case); any other text is
// an error, so that a misspelt mode never connects without security.
std::expected<MessageSecurityMode, std::string> parse_mode(std::string_view text);

// A security policy by short name or URI (trimmed, compared in lower case) → its URI; "" and
// "none" give the URI of None; a text it does not know is an error.
std::expected<std::string, std::string> policy_uri(std::string_view text);

// "ns=<u16>;s=<text>", "ns=<u16>;i=<u32>" and the shorter forms "ns=2;sName", "ns=2;i85"; any
// other identifier text is a string identifier.
std::expected<NodeId, std::string> parse_node_id(std::string_view text);

// A JSON value as the variant of the named OPC UA data type; an unknown name means Double.
std::expected<Variant, std::string> json_to_variant(const json_io::Value& value,
                                                    std::string_view data_type);

// Numbers, booleans, strings and date-times as JSON; everything else as null.
json_io::Value variant_to_json(const Variant& value);

class OpcUaProtocolClient {
  public:
    std::expected<void, std::string> connect(const OpcUaConfig& config);
    // One result per node, in node order, from one Read request.
    std::expected<std::vector<OpcUaValue>, std::string> read_tags(
        const std::vector<OpcUaNode>& nodes);
    // Writes `value.value` to the node as its `data_type`.
    std::expected<void, std::string> write_tag(const OpcUaNode& node, const OpcUaValue& value);
    std::expected<std::shared_ptr<ua::Session>, std::string> session() const;
    // Releases the session and its task; sends nothing to the server.
    std::expected<void, std::string> disconnect();

    // The settings of the last successful connect.
    const std::optional<OpcUaConfig>& config() const { return config_; }

  private:
    std::optional<OpcUaConfig> config_;
    std::shared_ptr<ua::Session> session_;
    std::optional<ua::SessionTask> session_task_;
};

}  // namespace zq_opcua::opcua_client
