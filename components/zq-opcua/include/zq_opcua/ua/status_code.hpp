#pragma once
// OPC UA status codes: a 32-bit value whose two top bits give the severity and whose text form is
// the symbolic name ("BadNodeIdUnknown").

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zq_opcua::ua {

enum class Severity { Good, Uncertain, Bad };

struct StatusCode {
    std::uint32_t value = 0;

    Severity severity() const {
        if (value & 0x8000'0000u) return Severity::Bad;
        if (value & 0x4000'0000u) return Severity::Uncertain;
        return Severity::Good;
    }
    bool is_bad() const { return severity() == Severity::Bad; }

    // The symbolic name; the info bits of the low half are ignored when the exact code is not
    // known; a code outside the table prints as "0x80AB0000".
    std::string name() const;

    bool operator==(const StatusCode&) const = default;
};

// Codes this client produces itself, besides those the server sends.
namespace status {
inline constexpr StatusCode good{0x0000'0000u};
inline constexpr StatusCode bad_decoding_error{0x8007'0000u};
inline constexpr StatusCode bad_timeout{0x800A'0000u};
inline constexpr StatusCode bad_tcp_message_type_invalid{0x807E'0000u};
inline constexpr StatusCode bad_tcp_message_too_large{0x8080'0000u};
inline constexpr StatusCode bad_tcp_endpoint_url_invalid{0x8083'0000u};
inline constexpr StatusCode bad_secure_channel_id_invalid{0x8022'0000u};
inline constexpr StatusCode bad_not_connected{0x808A'0000u};
inline constexpr StatusCode bad_connection_closed{0x80AE'0000u};
inline constexpr StatusCode bad_security_policy_rejected{0x8055'0000u};
inline constexpr StatusCode bad_identity_token_invalid{0x8020'0000u};
inline constexpr StatusCode bad_certificate_untrusted{0x801A'0000u};
inline constexpr StatusCode bad_unknown_response{0x8009'0000u};
inline constexpr StatusCode bad_certificate_invalid{0x8012'0000u};
inline constexpr StatusCode bad_security_checks_failed{0x8013'0000u};
inline constexpr StatusCode bad_certificate_time_invalid{0x8014'0000u};
inline constexpr StatusCode bad_nonce_invalid{0x8024'0000u};
inline constexpr StatusCode bad_application_signature_invalid{0x8058'0000u};
inline constexpr StatusCode bad_sequence_number_invalid{0x8088'0000u};
inline constexpr StatusCode bad_certificate_policy_check_failed{0x8114'0000u};
}  // namespace status

}  // namespace zq_opcua::ua

template <>
struct fmt::formatter<zq_opcua::ua::StatusCode> : fmt::formatter<std::string_view> {
    auto format(const zq_opcua::ua::StatusCode& code, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(code.name(), ctx);
    }
};
