#pragma once
// The one error type of the byte-level protocol clients (Modbus, S7, EtherNet/IP, ...).
//
// Usage:
//     using zq_protocol::ProtocolError;
//     return std::unexpected(ProtocolError::read_failed("short reply"));
//     fmt::format("S7 read: {}", error)   // "S7 read: Read failed: short reply"
//
// Every kind but NotConnected carries one text; `to_string()` (and fmt's "{}") gives the text
// form that drivers put behind their step prefix.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zq_protocol::error {

enum class ProtocolErrorKind {
    ConnectionFailed,
    Timeout,
    ReadFailed,
    WriteFailed,
    NotConnected,
    InvalidConfig,
    ProtocolViolation,
};

struct ProtocolError {
    ProtocolErrorKind kind;
    std::string text;  // empty for NotConnected

    static ProtocolError connection_failed(std::string text);
    static ProtocolError timeout(std::string text);
    static ProtocolError read_failed(std::string text);
    static ProtocolError write_failed(std::string text);
    static ProtocolError not_connected();
    static ProtocolError invalid_config(std::string text);
    static ProtocolError protocol_violation(std::string text);

    // "Connection failed: {}", "Timeout: {}", "Read failed: {}", "Write failed: {}",
    // "Not connected", "Invalid config: {}", "Protocol error: {}".
    std::string to_string() const;

    bool operator==(const ProtocolError&) const = default;
};

}  // namespace zq_protocol::error

namespace zq_protocol {
using error::ProtocolError;
using error::ProtocolErrorKind;
}  // namespace zq_protocol

template <>
struct fmt::formatter<zq_protocol::ProtocolError> : fmt::formatter<std::string_view> {
    auto format(const zq_protocol::ProtocolError& error, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
    }
};
