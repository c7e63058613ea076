/*
 * Reads and writes controller tags over EtherNet/IP by turning I/O addresses into tag names and
 * converting values between the PLC types and the CIP types. A client is kept only once its
 * connect has succeeded, so holding one is what "connected" means, and both reads and writes
 * refuse to run without it. Reads send the whole tag list in one client call, while writes go pair
 * by pair. Errors from conversion and from the client alike end up as an IoError with a prefix
 * naming the operation.
 */
#include "zq_plc_runtime/enip_io_driver.hpp"

#include <fmt/format.h>

#include <bit>

namespace zq_plc_runtime::io_enip {
namespace {

using io_manager::IoArea;
using zq_enip::types::CipTag;
using zq_enip::types::CipValue;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;
using zq_protocol::ProtocolError;

PlcValue to_plc(const CipValue& value) {
    struct Convert {
        PlcValue operator()(bool v) const { return PlcValue::boolean(v); }
        PlcValue operator()(std::int8_t v) const {
            // CIP's 8-bit integer is signed and Byte is not; the cast keeps the bits, so a Byte
            // 200 written as -56 reads back as 200.
            return PlcValue::byte(static_cast<std::uint8_t>(v));
        }
        PlcValue operator()(std::int16_t v) const { return PlcValue::int_(v); }
        PlcValue operator()(std::int32_t v) const { return PlcValue::dint(v); }
        PlcValue operator()(float v) const { return PlcValue::real(v); }
        PlcValue operator()(const std::string& v) const { return PlcValue::string(v); }
        PlcValue operator()(const std::vector<std::uint8_t>&) const { return PlcValue::dint(0); }
    };
    return std::visit(Convert{}, value);
}

// Values without a CIP type of their own are refused rather than written as something else;
// TIME goes as its milliseconds and DWORD as its four bytes, the forms controllers keep them in.
std::expected<CipValue, ProtocolError> to_cip(const PlcValue& value) {
    // The alternative chosen here decides the CIP type on the wire, so each case must return
    // exactly the type meant for it.
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool();
        case ValueKind::Byte:
            return static_cast<std::int8_t>(value.as_byte());
        case ValueKind::Int:
            return value.as_int();
        case ValueKind::Word:
            // The bits are kept: 0xFFFF goes out as -1. A 16-bit element reads back as Int, so the
            // kind Word does not survive the round trip.
            return static_cast<std::int16_t>(value.as_word());
        case ValueKind::Dint:
            return value.as_dint();
        case ValueKind::Time:
            return value.as_time();
        case ValueKind::Real:
            return value.as_real();
        case ValueKind::String:
            return value.text();
        case ValueKind::Dword: {
            const std::uint32_t v = value.as_dword();
            // Low byte first: 0x12345678 becomes 78 56 34 12.
            return std::vector<std::uint8_t>{
                static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        }
        default:
            return std::unexpected(ProtocolError::write_failed(
                fmt::format("No CIP type for {} values", zq_plc_types::type_name(value.kind()))));
    }
}

}  // namespace

EnipIoDriver::EnipIoDriver(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port) {}

std::expected<void, IoError> EnipIoDriver::connect() {
    auto client = std::make_unique<zq_enip::client::EnipClient>(host_, port_);
    if (auto connected = client->connect(); !connected) {
        return std::unexpected(IoError{fmt::format("EtherNet/IP connect: {}", connected.error())});
    }
    // Stored only after success; a failed attempt drops the new client and leaves client_ as it
    // was.
    client_ = std::move(client);
    return {};
}

std::string EnipIoDriver::tag_name(const IoAddress& address) {
    // Indexed by the numeric value of IoArea, so the letters must stay in the enum's order: Input,
    // Output, Memory.
    static constexpr char letters[] = {'I', 'O', 'M'};
    std::string name =
        fmt::format("{}{}", letters[static_cast<std::size_t>(address.area)], address.index);
    // Input, index 0, bit 3 gives "I0_3"; without a bit it is "I0". The size has no part in the
    // name.
    if (address.bit) name += fmt::format("_{}", *address.bit);
    return name;
}

std::expected<std::vector<PlcValue>, IoError> EnipIoDriver::read_inputs(
    std::span<const IoAddress> addresses) {
    if (!client_) return std::unexpected(IoError{"EtherNet/IP not connected"});
    std::vector<CipTag> tags;
    tags.reserve(addresses.size());
    for (const IoAddress& address : addresses) tags.push_back({tag_name(address), 1});
    auto values = client_->read(tags);
    if (!values) return std::unexpected(IoError{fmt::format("ENIP read: {}", values.error())});
    std::vector<PlcValue> out;
    out.reserve(values->size());
    for (const CipValue& value : *values) out.push_back(to_plc(value));
    return out;
}

std::expected<void, IoError> EnipIoDriver::write_outputs(std::span<const IoOutput> outputs) {
    if (!client_) return std::unexpected(IoError{"EtherNet/IP not connected"});
    for (const auto& [address, value] : outputs) {
        auto cip = to_cip(value);
        // A value that cannot be converted never reaches the client, but its error takes the same
        // path and gets the same "ENIP write" prefix as a failed write.
        auto written = cip ? client_->write({tag_name(address), 1}, *cip)
                           : std::expected<void, ProtocolError>(std::unexpected(cip.error()));
        if (!written)
            return std::unexpected(IoError{fmt::format("ENIP write: {}", written.error())});
    }
    return {};
}

void EnipIoDriver::disconnect() {
    // Makes a second call harmless.
    if (!client_) return;
    client_->disconnect();
    client_.reset();
}

}  // namespace zq_plc_runtime::io_enip
