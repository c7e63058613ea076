#pragma once
// The OPC UA built-in types this client sends and receives.

#include "zq_opcua/ua/status_code.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq_opcua::ua {

using ByteString = std::vector<std::uint8_t>;
using Guid = std::array<std::uint8_t, 16>;

// An identifier kept as raw bytes, so that it is echoed back to the server unchanged.
struct OpaqueId {
    ByteString bytes;
    bool operator==(const OpaqueId&) const = default;
};

struct NodeId {
    std::uint16_t namespace_index = 0;
    std::variant<std::uint32_t, std::string, Guid, OpaqueId> identifier = std::uint32_t{0};

    static NodeId numeric(std::uint16_t ns, std::uint32_t id) { return {ns, id}; }
    static NodeId string(std::uint16_t ns, std::string id) { return {ns, std::move(id)}; }
    bool operator==(const NodeId&) const = default;
};

// 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct DateTime {
    std::int64_t ticks = 0;

    // Ticks at 1970-01-01 and at 9999-12-31 23:59:59, the OPC UA end of time.
    static constexpr std::int64_t unix_epoch_ticks = 116'444'736'000'000'000;
    static constexpr std::int64_t end_of_time_ticks = 2'650'467'743'990'000'000;

    static DateTime from(std::chrono::system_clock::time_point time);
    static DateTime now() { return from(std::chrono::system_clock::now()); }
    bool operator==(const DateTime&) const = default;
};

// A variant of a type this client does not decode (or an array): it reads as nothing.
struct OtherVariant {
    std::uint8_t encoding_mask = 0;
    bool operator==(const OtherVariant&) const = default;
};

// Boolean, SByte, Byte, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float, Double, String,
// DateTime; std::monostate is the empty variant.
using Variant = std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t,
                             std::uint16_t, std::int32_t, std::uint32_t, std::int64_t,
                             std::uint64_t, float, double, std::string, DateTime, OtherVariant>;

struct DataValue {
    std::optional<Variant> value;
    std::optional<StatusCode> status;
    std::optional<DateTime> source_timestamp;
    std::optional<DateTime> server_timestamp;
    bool operator==(const DataValue&) const = default;
};

struct LocalizedText {
    std::string locale;
    std::string text;
    bool operator==(const LocalizedText&) const = default;
};

enum class MessageSecurityMode : std::uint32_t {
    Invalid = 0,
    None = 1,
    Sign = 2,
    SignAndEncrypt = 3
};

// "None", "Sign", "SignAndEncrypt" ("Invalid" for the reserved value).
std::string_view mode_name(MessageSecurityMode mode);

}  // namespace zq_opcua::ua
