#pragma once
// Messages of the runtime service plc_runtime.PlcRuntime in the protobuf wire format (proto3).
// The IDE writes the requests and reads the replies:
//
//   pb::Bytes request = pb::encode(pb::ForceRequest{"x", pb::VariableValue::dint(5)});
//   // 0A 01 78 12 02 18 05
//   std::expected<pb::RuntimeState, std::string> state = pb::decode_runtime_state(reply);
//
// Decoding follows proto3: fields in any order, the last of a repeated scalar wins, a nested
// message that arrives twice is merged, unknown fields are skipped by their wire type. A known
// field with the wrong wire type, a truncated or over-long value, or a string that is not UTF-8
// fails the decode.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace zq_grpc::pb {

using Bytes = std::vector<std::uint8_t>;

// The oneof `value`: the alternative's index is the member's field number, 0 when none is set.
struct VariableValue {
    enum Member : std::size_t {
        none = 0,
        bool_value = 1,
        int_value = 2,
        dint_value = 3,
        real_value = 4,
        string_value = 5,
        byte_value = 6,
        word_value = 7,
        time_value = 8,
        dword_value = 9,
    };
    using Value = std::variant<std::monostate, bool, std::int32_t, std::int32_t, float, std::string,
                               std::uint32_t, std::uint32_t, std::int32_t, std::uint32_t>;
    Value value;

    static VariableValue boolean(bool v) { return {Value(std::in_place_index<bool_value>, v)}; }
    static VariableValue dint(std::int32_t v) {
        return {Value(std::in_place_index<dint_value>, v)};
    }
    static VariableValue real(float v) { return {Value(std::in_place_index<real_value>, v)}; }
    static VariableValue string(std::string v) {
        return {Value(std::in_place_index<string_value>, std::move(v))};
    }

    Member member() const { return static_cast<Member>(value.index()); }
    friend bool operator==(const VariableValue&, const VariableValue&) = default;
};

// Requests.
struct DeployRequest {
    Bytes bytecode;
    std::string io_config_json;
};

struct StartConfig {
    std::string config_json;
};

struct Empty {};

struct ForceRequest {
    std::string name;
    std::optional<VariableValue> value;
};

struct UnforceRequest {
    std::string name;
};

// Replies.
struct RuntimeState {
    std::int32_t status = 0;
    std::uint64_t cycle_count = 0;
    double last_cycle_ms = 0.0;
    double avg_cycle_ms = 0.0;
    double max_cycle_ms = 0.0;
    std::string error_message;
    friend bool operator==(const RuntimeState&, const RuntimeState&) = default;
};

struct DeployResponse {
    bool success = false;
    std::string error_message;
    std::optional<RuntimeState> new_state;
    friend bool operator==(const DeployResponse&, const DeployResponse&) = default;
};

struct VariableUpdate {
    std::string name;
    std::string type_name;
    std::optional<VariableValue> current;
    std::string quality;
    std::uint64_t timestamp_us = 0;
    friend bool operator==(const VariableUpdate&, const VariableUpdate&) = default;
};

struct ForceResponse {
    bool success = false;
    std::string error_message;
    std::optional<VariableUpdate> current;
    friend bool operator==(const ForceResponse&, const ForceResponse&) = default;
};

Bytes encode(const DeployRequest& message);
Bytes encode(const StartConfig& message);
Bytes encode(const Empty& message);
Bytes encode(const ForceRequest& message);
Bytes encode(const UnforceRequest& message);
Bytes encode(const VariableValue& message);

// "failed to decode {Message}: {reason}" on failure.
std::expected<RuntimeState, std::string> decode_runtime_state(std::span<const std::uint8_t> bytes);
std::expected<DeployResponse, std::string> decode_deploy_response(
    std::span<const std::uint8_t> bytes);
std::expected<ForceResponse, std::string> decode_force_response(
    std::span<const std::uint8_t> bytes);

}  // namespace zq_grpc::pb
