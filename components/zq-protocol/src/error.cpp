/*
 * Builds protocol errors as a kind plus a text and renders them as one line. The factories store
 * the text as given and `to_string()` adds the prefix of the kind, so callers pass the bare
 * detail: `read_failed("short")` reads "Read failed: short".
 */
#include "zq_protocol/error.hpp"

#include <utility>

namespace zq_protocol::error {

ProtocolError ProtocolError::connection_failed(std::string text) {
    return {ProtocolErrorKind::ConnectionFailed, std::move(text)};
}
ProtocolError ProtocolError::timeout(std::string text) {
    return {ProtocolErrorKind::Timeout, std::move(text)};
}
ProtocolError ProtocolError::read_failed(std::string text) {
    return {ProtocolErrorKind::ReadFailed, std::move(text)};
}
ProtocolError ProtocolError::write_failed(std::string text) {
    return {ProtocolErrorKind::WriteFailed, std::move(text)};
}
ProtocolError ProtocolError::not_connected() {
    // The text stays empty, so two NotConnected errors built here compare equal under the
    // defaulted `operator==`.
    return {ProtocolErrorKind::NotConnected, {}};
}
ProtocolError ProtocolError::invalid_config(std::string text) {
    return {ProtocolErrorKind::InvalidConfig, std::move(text)};
}
ProtocolError ProtocolError::protocol_violation(std::string text) {
    return {ProtocolErrorKind::ProtocolViolation, std::move(text)};
}

std::string ProtocolError::to_string() const {
    // There is no default branch, so compilers can warn when a new kind lacks its text.
    switch (kind) {
        case ProtocolErrorKind::ConnectionFailed:
            return fmt::format("Connection failed: {}", text);
        case ProtocolErrorKind::Timeout:
            return fmt::format("Timeout: {}", text);
        case ProtocolErrorKind::ReadFailed:
            return fmt::format("Read failed: {}", text);
        case ProtocolErrorKind::WriteFailed:
            return fmt::format("Write failed: {}", text);
        case ProtocolErrorKind::NotConnected:
            return "Not connected";
        case ProtocolErrorKind::InvalidConfig:
            return fmt::format("Invalid config: {}", text);
        case ProtocolErrorKind::ProtocolViolation:
            return fmt::format("Protocol error: {}", text);
    }
    // Reached only if `kind` holds a value outside the enumerators.
    return {};
}

}  // namespace zq_protocol::error
