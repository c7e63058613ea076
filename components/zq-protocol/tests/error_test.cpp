/*
 * Checks the text of each error kind, directly through `to_string()` and through fmt's "{}". The
 * expected strings are spelled out in full, so a change to a prefix shows up here.
 */
#include "zq_protocol/error.hpp"

#include <gtest/gtest.h>

namespace {

using zq_protocol::ProtocolError;

struct TextCase {
    ProtocolError error;
    const char* text;
};

TEST(ProtocolError, TextFormOfEveryKind) {
    const TextCase cases[] = {
        {ProtocolError::connection_failed("Connection refused"),
         "Connection failed: Connection refused"},
        {ProtocolError::timeout("Write timeout for tag ''"), "Timeout: Write timeout for tag ''"},
        {ProtocolError::read_failed("short"), "Read failed: short"},
        {ProtocolError::write_failed("rejected"), "Write failed: rejected"},
        {ProtocolError::not_connected(), "Not connected"},
        {ProtocolError::invalid_config("bad"), "Invalid config: bad"},
        {ProtocolError::protocol_violation("odd frame"), "Protocol error: odd frame"},
    };
    // The binding follows the field order of `TextCase`: error first, then text.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

// Goes through the `fmt::formatter` specialisation, which must yield the same text as
// `to_string()`.
TEST(ProtocolError, FormatsBehindADriverPrefix) {
    EXPECT_EQ(fmt::format("Modbus connect: {}", ProtocolError::invalid_config("x")),
              "Modbus connect: Invalid config: x");
}

}  // namespace
