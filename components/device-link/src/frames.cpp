/*
 * Decodes the little-endian payloads a device sends and encodes the short frames sent back. In a
 * variable update, each entry's type byte selects both how its four raw bytes are read and which
 * type name is shown, and the display text is then made from the decoded value. The byte readers
 * do no bounds checks, so each parser compares sizes before it reads. A status or error report
 * that is too short is refused whole, while an update cut off midway still yields its complete
 * entries.
 */
#include "device_link/frames.hpp"

#include <json_io/number_text.hpp>
#include <json_io/utf8.hpp>

#include <bit>
#include <cmath>
#include <limits>

namespace device_link {
namespace {

// The low byte comes first: F4 01 gives 500. The caller must have made sure that at + 2 bytes
// exist.
std::uint16_t u16_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Each byte is widened before its shift, because a promoted byte is a signed int and a top
    // byte of 0x80 or more would reach its sign bit.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Text from a device: invalid UTF-8 becomes U+FFFD, never an error.
std::string lenient_text(std::span<const std::uint8_t> bytes) {
    return json_io::repair_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Indexed by the type byte, so the order must stay in step with the cases of device_value.
constexpr const char* type_names[] = {"BOOL", "BYTE",   "INT",  "DINT", "REAL",
                                      "TIME", "STRING", "WORD", "DWORD"};

json_io::Value device_value(std::uint8_t type, std::uint32_t raw) {
    switch (type) {
        case 0:
            // Any set bit counts, not just those of the lowest byte: 0x100 is true.
            return raw != 0;
        case 1:
            return static_cast<std::uint8_t>(raw);
        case 2:
            // The upper half is dropped before the sign is taken, so 0x0000FFFF becomes -1.
            return static_cast<std::int16_t>(raw);
        case 3:
        case 5:
            return static_cast<std::int32_t>(raw);
        case 4: {
            float f = std::bit_cast<float>(raw);
            // JSON has no number for NaN or the infinities, so these travel as text.
            return std::isfinite(f) ? json_io::Value(f)
                                    : json_io::Value(json_io::non_finite_text(f));
        }
        case 6:
        case 8:
            return raw;
        case 7:
            return static_cast<std::uint16_t>(raw);
        default:
            // An unknown type costs only the value; the entry itself stays in the update.
            return nullptr;
    }
}

}  // namespace

std::string display_text(const json_io::Value& value) {
    if (value.is_bool()) return value.as_bool() ? "TRUE" : "FALSE";
    if (value.is_string()) return value.as_string();  // a REAL that is not finite
    if (!value.is_number()) return "null";
    double f = value.as_double();
    // Saturating conversion, as the device's figures are shown as whole numbers when they are.
    std::int64_t whole = f >= 9.2233720368547758e18    ? std::numeric_limits<std::int64_t>::max()
                         : f <= -9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::min()
                         : std::isnan(f)               ? 0
                                                       : static_cast<std::int64_t>(f);
    // A number is whole if it survives the round trip: 2.0 comes back as 2 and prints as such, 2.5
    // comes back as 2 and falls through. The bounds above keep the cast defined, and 1e19, cut to
    // the limit, also falls through.
    if (static_cast<double>(whole) == f) return std::to_string(whole);
    return json_io::plain_decimal_text(f);
}

json_io::Value to_json(const WatchedVar& var) {
    json_io::Value out = json_io::Value::object();
    out.insert("name", var.name);
    out.insert("value", var.value);
    out.insert("display_value", var.display_value);
    out.insert("type_name", var.type_name);
    out.insert("quality", var.quality);
    return out;
}

json_io::Value to_json(const std::vector<WatchedVar>& vars) {
    json_io::Value out = json_io::Value::array();
    for (const WatchedVar& var : vars) out.push_back(to_json(var));
    return out;
}

std::expected<std::vector<WatchedVar>, std::string> parse_var_update(
    std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) return std::unexpected("VAR_UPDATE too short");
    std::uint16_t count = u16_at(payload, 0);
    std::vector<WatchedVar> vars;
    // The count is the device's claim and only an upper bound on the result; as 16 bits it limits
    // this reservation to 65535 entries.
    vars.reserve(count);
    std::size_t at = 2;
    for (std::uint16_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: at starts at 2, which the size check covers, and moves only
        // over entries found to fit.
        if (payload.size() - at < 2) break;
        std::size_t length = u16_at(payload, at);
        // After the two length bytes and the name come one type byte, four value bytes and four
        // bytes that are not read, nine in all. An entry lacking any of them ends the loop.
        if (payload.size() - at < 2 + length + 9) break;
        std::uint8_t type = payload[at + 2 + length];
        std::uint32_t raw = u32_at(payload, at + 3 + length);
        WatchedVar var;
        var.name = lenient_text(payload.subspan(at + 2, length));
        var.value = device_value(type, raw);
        var.display_value = display_text(var.value);
        var.type_name = type < std::size(type_names) ? type_names[type] : "UNKNOWN";
        vars.push_back(std::move(var));
        at += 11 + length;
    }
    return vars;
}

std::expected<DeviceStatus, std::string> parse_status_msg(std::span<const std::uint8_t> payload) {
    // At least 17 bytes are required, though only the first 13 are read: the state, then three u32
    // at 1, 5 and 9.
    if (payload.size() <= 16) return std::unexpected("STATUS too short");
    constexpr const char* states[] = {"stopped", "running", "paused", "error"};
    DeviceStatus status;
    status.state = payload[0] < std::size(states) ? states[payload[0]] : "unknown";
    status.cycle_count = u32_at(payload, 1);
    // The frame carries thousandths of a millisecond: 1500 becomes 1.5.
    status.last_cycle_ms = u32_at(payload, 5) / 1000.0;
    status.max_cycle_ms = u32_at(payload, 9) / 1000.0;
    return status;
}

std::expected<std::string, std::string> parse_error_msg(std::span<const std::uint8_t> payload) {
    if (payload.size() < 2) return std::unexpected("ERROR too short");
    std::size_t length = u16_at(payload, 0);
    // Only a shortage is an error; bytes beyond the stated length are ignored.
    if (payload.size() < 2 + length) return std::unexpected("ERROR truncated");
    return lenient_text(payload.subspan(2, length));
}

// The value goes out low byte first, matching u32_at: 500 gives the type byte, then F4 01 00 00.
std::vector<std::uint8_t> build_u32_frame(DeviceFrameType type, std::uint32_t value) {
    return {type, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace device_link
