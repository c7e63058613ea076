/*
 * Builds the byte payloads that force or release a variable on a device. A JSON value is first
 * reduced by encode_device_force to a type code and 32 raw bits, which build_force_payload then
 * appends to a frame holding the variable's name. Both payload builders share frame_with_name, so
 * a name too long for its length field is refused the same way on either path.
 */
#include "tandrel_plc_lib/commands/device_force.hpp"

#include "tandrel_plc_lib/commands/watch.hpp"

#include <bit>
#include <limits>

namespace tandrel_plc_lib::commands::target {
namespace {

constexpr std::uint8_t frame_force = 0x02;
constexpr std::uint8_t frame_unforce = 0x03;
constexpr std::uint8_t type_bool = 0;
constexpr std::uint8_t type_dint = 3;
constexpr std::uint8_t type_real = 4;

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Least significant byte first: 0x01020304 goes out as 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::expected<std::vector<std::uint8_t>, std::string> frame_with_name(std::uint8_t type,
                                                                      std::string_view name,
                                                                      std::size_t extra) {
    // The length travels in 16 bits, so without this check a name of 65536 bytes would be
    // announced as 0 bytes long.
    if (name.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected("Variable name too long for the device link (65535 bytes at most)");
    }
    std::vector<std::uint8_t> frame;
    // The 3 covers the type byte and the two length bytes; `extra` only reserves room, and the
    // caller must append those bytes itself.
    frame.reserve(3 + name.size() + extra);
    frame.push_back(type);
    put_u16(frame, static_cast<std::uint16_t>(name.size()));
    frame.insert(frame.end(), name.begin(), name.end());
    return frame;
}

}  // namespace

// The number rules (integers to DINT by their low 32 bits, the rest to REAL) are those of the local
// force, so both routes read a JSON value alike.
std::expected<DeviceForceValue, std::string> encode_device_force(const json_io::Value& v) {
    // The conversion below can also yield a string, which would otherwise fall into the default
    // branch and be read as a DINT.
    if (!v.is_bool() && !v.is_number()) {
        return std::unexpected("A device can only be forced with a boolean or a number");
    }
    const zq_plc_types::PlcValue value = watch::json_to_force_value(v);
    switch (value.kind()) {
        case zq_plc_types::ValueKind::Bool:
            return DeviceForceValue{type_bool, value.as_bool() ? 1u : 0u};
        case zq_plc_types::ValueKind::Real:
            // The bit pattern is kept, not the number: 1.0 becomes 0x3F800000, where a plain cast
            // would give 1.
            return DeviceForceValue{type_real, std::bit_cast<std::uint32_t>(value.as_real())};
        default:
            // A negative number keeps its two's complement bits, so -1 is carried as 0xFFFFFFFF.
            return DeviceForceValue{type_dint, static_cast<std::uint32_t>(value.as_dint())};
    }
}

std::expected<std::vector<std::uint8_t>, std::string> build_force_payload(std::string_view name,
                                                                          DeviceForceValue value) {
    // Five more bytes follow the name: one for the type and four for the value. Forcing "AB" to
    // DINT 1 gives 02 02 00 41 42 03 01 00 00 00.
    auto frame = frame_with_name(frame_force, name, 5);
    if (!frame) return frame;
    frame->push_back(value.type);
    put_u32(*frame, value.value);
    return frame;
}

std::expected<std::vector<std::uint8_t>, std::string> build_unforce_payload(std::string_view name) {
    return frame_with_name(frame_unforce, name, 0);
}

}  // namespace tandrel_plc_lib::commands::target
