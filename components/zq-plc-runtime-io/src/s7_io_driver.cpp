#include "zq_plc_runtime/s7_io_driver.hpp"

#include <fmt/format.h>
#include <zq_plc_types/value_format.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

namespace zq_plc_runtime::io_s7 {
namespace {

using io_manager::IoArea;
using io_manager::IoSize;
using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;
using zq_s7::types::S7Area;
using zq_s7::types::S7DataType;
using zq_s7::types::S7Value;

PlcValue to_plc(const S7Value& value) {
    struct Convert {
        PlcValue operator()(bool v) const { return PlcValue::boolean(v); }
        PlcValue operator()(std::uint8_t v) const { return PlcValue::byte(v); }
        PlcValue operator()(std::uint16_t v) const { return PlcValue::word(v); }
        PlcValue operator()(std::int32_t v) const { return PlcValue::dint(v); }
        PlcValue operator()(float v) const { return PlcValue::real(v); }
    };
    return std::visit(Convert{}, value);
}

// The value as a whole number, for the kinds that hold one.
std::optional<std::int64_t> whole_number(const PlcValue& value) {
    switch (value.kind()) {
        case ValueKind::Bool:
            return value.as_bool() ? 1 : 0;
        case ValueKind::Byte:
            return value.as_byte();
        case ValueKind::Int:
            return value.as_int();
        case ValueKind::Word:
            return value.as_word();
        case ValueKind::Dint:
            return value.as_dint();
        case ValueKind::Dword:
            return value.as_dword();
        default:
            return std::nullopt;
    }
}

// The item as the PLC's own notation names it: "MW20", "QX0.4".
std::string item_name(const IoAddress& address) {
    static constexpr char areas[] = {'I', 'Q', 'M'};
    static constexpr char sizes[] = {'X', 'B', 'W', 'D'};
    std::string name = fmt::format("{}{}{}", areas[static_cast<std::size_t>(address.area)],
                                   sizes[static_cast<std::size_t>(address.size)], address.index);
    if (address.size == IoSize::Bit) name += fmt::format(".{}", address.bit.value_or(0));
    return name;
}

// The value in the item's own type, so that the write carries exactly the item's bytes. A whole
// number fits a byte or word item as either its signed or its unsigned form; a REAL only fits a
// double word, as its bits.
std::optional<S7Value> item_value(S7DataType type, const PlcValue& value) {
    const std::optional<std::int64_t> number = whole_number(value);
    const auto within = [&](std::int64_t low, std::int64_t high) {
        return number && *number >= low && *number <= high;
    };
    switch (type) {
        case S7DataType::Bit:
            if (within(0, 1)) return S7Value(*number == 1);
            break;
        case S7DataType::Byte:
            if (within(-128, 255)) return S7Value(static_cast<std::uint8_t>(*number));
            break;
        case S7DataType::Word:
            if (within(-32768, 65535)) return S7Value(static_cast<std::uint16_t>(*number));
            break;
        case S7DataType::Dint:
            if (value.kind() == ValueKind::Real) {
                return S7Value(std::bit_cast<std::int32_t>(value.as_real()));
            }
            if (within(std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::uint32_t>::max())) {
                return S7Value(static_cast<std::int32_t>(static_cast<std::uint32_t>(*number)));
            }
            break;
        case S7DataType::Real:
            if (value.kind() == ValueKind::Real) return S7Value(value.as_real());
            break;
    }
    return std::nullopt;
}

}  // namespace

S7IoDriver::S7IoDriver(std::string host, std::uint16_t port, std::uint8_t rack, std::uint8_t slot)
    : host_(std::move(host)), port_(port), rack_(rack), slot_(slot) {}

std::expected<void, IoError> S7IoDriver::connect() {
    client_.emplace();
    auto connected = client_->connect({.host = host_, .port = port_, .rack = rack_, .slot = slot_});
    if (!connected) {
        client_.reset();
        return std::unexpected(IoError{fmt::format("S7 connect: {}", connected.error())});
    }
    return {};
}

zq_s7::types::S7Tag S7IoDriver::io_to_tag(const IoAddress& address) {
    static constexpr S7Area areas[] = {S7Area::Inputs, S7Area::Outputs, S7Area::Markers};
    static constexpr S7DataType data_types[] = {S7DataType::Bit, S7DataType::Byte, S7DataType::Word,
                                                S7DataType::Dint};
    return {.name = std::nullopt,
            .db_number = 0,
            .start = static_cast<std::uint16_t>(address.index),
            .count = 1,
            .area = areas[static_cast<std::size_t>(address.area)],
            .data_type = data_types[static_cast<std::size_t>(address.size)],
            .bit = address.bit.value_or(0)};
}

std::expected<std::vector<PlcValue>, IoError> S7IoDriver::read_inputs(
    std::span<const IoAddress> addresses) {
    if (!client_) return std::unexpected(IoError{"S7 not connected"});
    std::vector<zq_s7::types::S7Tag> tags;
    tags.reserve(addresses.size());
    for (const IoAddress& address : addresses) tags.push_back(io_to_tag(address));
    auto values = client_->read(tags);
    if (!values) return std::unexpected(IoError{fmt::format("S7 read: {}", values.error())});
    std::vector<PlcValue> out;
    out.reserve(std::min(values->size(), addresses.size()));
    for (std::size_t i = 0; i < values->size() && i < addresses.size(); ++i) {
        out.push_back(to_plc((*values)[i]));
    }
    return out;
}

std::expected<void, IoError> S7IoDriver::write_outputs(std::span<const IoOutput> outputs) {
    if (!client_) return std::unexpected(IoError{"S7 not connected"});
    for (const auto& [address, value] : outputs) {
        const zq_s7::types::S7Tag tag = io_to_tag(address);
        const std::optional<S7Value> item = item_value(tag.data_type, value);
        if (!item) {
            return std::unexpected(
                IoError{fmt::format("S7 write: {} does not fit {}",
                                    zq_plc_types::debug_string(value), item_name(address))});
        }
        if (auto written = client_->write(tag, *item); !written) {
            return std::unexpected(IoError{fmt::format("S7 write: {}", written.error())});
        }
    }
    return {};
}

void S7IoDriver::disconnect() {
    if (!client_) return;
    client_->disconnect();
    client_.reset();
}

}  // namespace zq_plc_runtime::io_s7
