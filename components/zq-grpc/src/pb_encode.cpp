// Requests, written by proto3 rules: fields in number order, scalars and texts at their default
// left out, a present nested message and the set oneof member always written.

#include "wire.hpp"

#include <zq_grpc/pb.hpp>

#include <bit>
#include <utility>

namespace zq_grpc::pb {

namespace {

using wire::WireType;
using wire::Writer;

void text_field(Writer& w, std::uint32_t field, std::string_view text) {
    if (text.empty()) return;
    w.key(field, WireType::length_delimited);
    w.length_delimited(text);
}

// One oneof member, written by its type: int32 sign-extended to 64 bits (so a negative value
// takes ten bytes), uint32 zero-extended, float as its four little-endian bytes.
void member(Writer& w, std::uint32_t field, bool value) {
    w.key(field, WireType::varint);
    w.varint(value ? 1 : 0);
}

void member(Writer& w, std::uint32_t field, std::int32_t value) {
    w.key(field, WireType::varint);
    w.varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

void member(Writer& w, std::uint32_t field, std::uint32_t value) {
    w.key(field, WireType::varint);
    w.varint(value);
}

void member(Writer& w, std::uint32_t field, float value) {
    w.key(field, WireType::fixed32);
    w.fixed32(std::bit_cast<std::uint32_t>(value));
}

void member(Writer& w, std::uint32_t field, const std::string& value) {
    w.key(field, WireType::length_delimited);
    w.length_delimited(value);
}

}  // namespace

Bytes encode(const VariableValue& message) {
    Bytes out;
    Writer w(out);
    const auto& v = message.value;
    // The alternative's index is the member's field number; index 0 (none set) writes nothing.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((v.index() == I + 1 ? member(w, I + 1, std::get<I + 1>(v)) : void()), ...);
    }
    (std::make_index_sequence<std::variant_size_v<VariableValue::Value> - 1>{});
    return out;
}

Bytes encode(const DeployRequest& message) {
    Bytes out;
    Writer w(out);
    if (!message.bytecode.empty()) {
        w.key(1, WireType::length_delimited);
        w.length_delimited(message.bytecode);
    }
    text_field(w, 2, message.io_config_json);
    return out;
}

Bytes encode(const StartConfig& message) {
    Bytes out;
    Writer w(out);
    text_field(w, 1, message.config_json);
    return out;
}

Bytes encode(const Empty&) {
    return {};
}

Bytes encode(const ForceRequest& message) {
    Bytes out;
    Writer w(out);
    text_field(w, 1, message.name);
    if (message.value) {
        w.key(2, WireType::length_delimited);
        w.length_delimited(encode(*message.value));
    }
    return out;
}

Bytes encode(const UnforceRequest& message) {
    return encode(StartConfig{message.name});
}

}  // namespace zq_grpc::pb
