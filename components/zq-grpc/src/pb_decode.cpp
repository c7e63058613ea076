// Replies, read by proto3 rules. Each message is merged field by field into its record, so a
// nested message that arrives twice is merged and the last scalar wins.

#include "utf8.hpp"
#include "wire.hpp"

#include <fmt/format.h>
#include <zq_grpc/pb.hpp>

#include <array>
#include <bit>
#include <type_traits>
#include <utility>

namespace zq_grpc::pb {

namespace {

using wire::WireType;
using Status = std::expected<void, std::string>;

// Groups are an old wire form; unknown ones are skipped, but not nested without bound.
constexpr int max_group_depth = 64;
// A field number has 29 bits, as the low three of a 32-bit key hold the wire type; the largest is
// 536870911.
constexpr std::uint64_t max_field_number = (1u << 29) - 1;

// The tag before each field's value, split into its two parts.
struct Key {
    std::uint32_t field = 0;
    WireType type = WireType::varint;
};

// A cursor over borrowed bytes: each read starts where the last one ended and checks the bounds
// first. The bytes must outlive the reader and the spans it gives out.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool at_end() const { return pos_ == bytes_.size(); }

    // Gathers seven bits per byte, lowest group first, until a byte without the top bit. AC 02
    // gives 0x2C, which is 44, plus 2 shifted by 7, which is 256: together 300.
    std::expected<std::uint64_t, std::string> varint() {
        std::uint64_t value = 0;
        // Shifts 0, 7 and so on to 63 allow ten bytes, enough for 64 bits.
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_end()) return std::unexpected("truncated varint");
            const std::uint8_t byte = bytes_[pos_++];
            // The tenth byte holds only the top bit of 64.
            if (shift == 63 && byte > 1) return std::unexpected("varint longer than 64 bits");
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
        return std::unexpected("varint longer than 64 bits");
    }

    // Splits a varint into field number and wire type: 0x12 is 18, so field 18 >> 3 = 2 and type
    // 18 & 7 = 2, a length-delimited value.
    std::expected<Key, std::string> key() {
        auto raw = varint();
        if (!raw) return std::unexpected(raw.error());
        const std::uint64_t field = *raw >> 3;
        const auto type = static_cast<std::uint8_t>(*raw & 7);
        if (field == 0 || field > max_field_number) {
            return std::unexpected(fmt::format("invalid field number {}", field));
        }
        // Three bits can also hold 6 and 7, which are no wire types; refusing them here keeps the
        // cast below within the enum's values.
        if (type > static_cast<std::uint8_t>(WireType::fixed32)) {
            return std::unexpected(fmt::format("invalid wire type {} for field {}", type, field));
        }
        return Key{static_cast<std::uint32_t>(field), static_cast<WireType>(type)};
    }

    // Compares with what is left instead of adding to the position, since a length from the wire
    // can be as large as 64 bits allow and the sum could wrap. On failure the position stays put.
    std::expected<std::span<const std::uint8_t>, std::string> take(std::uint64_t count) {
        if (count > bytes_.size() - pos_) return std::unexpected("truncated message");
        auto out = bytes_.subspan(pos_, count);
        pos_ += count;
        return out;
    }

    std::expected<std::span<const std::uint8_t>, std::string> length_delimited() {
        auto length = varint();
        if (!length) return std::unexpected(length.error());
        return take(*length);
    }

    // Builds the number byte by byte, so the result does not depend on the host's byte order: 00
    // 00 C0 3F gives 0x3FC00000.
    template <typename T>
    std::expected<T, std::string> little_endian() {
        auto raw = take(sizeof(T));
        if (!raw) return std::unexpected(raw.error());
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>((*raw)[i]) << (8 * i);
        return value;
    }

    // Steps over the value of a field whose key was already read. The wire type alone tells how
    // long it is, so nothing need be known about the field; depth is the number of groups around
    // it.
    Status skip(Key key, int depth = 0) {
        switch (key.type) {
            case WireType::varint:
                return discard(varint());
            case WireType::fixed64:
                return discard(take(8));
            case WireType::length_delimited:
                return discard(length_delimited());
            case WireType::fixed32:
                return discard(take(4));
            // A group has no length, so its end is found only by walking its fields.
            case WireType::start_group:
                return skip_group(key.field, depth + 1);
            // skip_group takes the end of its own group before it calls skip, so an end key that
            // gets here belongs to no open group.
            case WireType::end_group:
                return std::unexpected(fmt::format("unexpected end of group {}", key.field));
        }
        return {};
    }

  private:
    // Drops the value and keeps only success or the error.
    template <typename T>
    static Status discard(const std::expected<T, std::string>& read) {
        if (!read) return std::unexpected(read.error());
        return {};
    }

    // Skips fields up to the end key with the same number, calling skip for each, which comes back
    // here for an inner group. The limit bounds that recursion: an outermost group has depth 1, so
    // 64 nested groups pass and the 65th fails.
    Status skip_group(std::uint32_t field, int depth) {
        if (depth > max_group_depth) return std::unexpected("groups nested too deeply");
        for (;;) {
            // Tested before the key is read so that the error names the open group rather than a
            // truncated varint.
            if (at_end()) return std::unexpected(fmt::format("unterminated group {}", field));
            auto inner = key();
            if (!inner) return std::unexpected(inner.error());
            if (inner->type == WireType::end_group) {
                if (inner->field == field) return {};
                return std::unexpected(
                    fmt::format("end of group {} inside group {}", inner->field, field));
            }
            if (auto skipped = skip(*inner, depth); !skipped) return skipped;
        }
    }

    std::span<const std::uint8_t> bytes_;
    // Stays at or below the size of the bytes, which the subtraction in take relies on.
    std::size_t pos_ = 0;
};

// One field of a message, read as the type the message declares for it.
class Field {
  public:
    // Made right after the key was read, with the reader standing at the value; one read call then
    // consumes it. The name serves only the error texts.
    Field(Reader& reader, Key key, std::string_view name)
        : reader_(reader), key_(key), name_(name) {}

    // The wire type is checked before any byte is taken, since reading a value in the wrong form
    // would lose the place in the message.
    std::expected<std::uint64_t, std::string> varint() {
        if (auto ok = expect(WireType::varint); !ok) return std::unexpected(ok.error());
        return reader_.varint();
    }

    // Keeps the low 32 bits, because a negative int32 travels sign-extended to 64 bits in ten
    // bytes: -1 arrives as nine FF and 01, and its low half is -1 again.
    std::expected<std::int32_t, std::string> int32() {
        auto raw = varint();
        if (!raw) return std::unexpected(raw.error());
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*raw));
    }

    // Bits above the 32nd are dropped without an error.
    std::expected<std::uint32_t, std::string> uint32() {
        auto raw = varint();
        if (!raw) return std::unexpected(raw.error());
        return static_cast<std::uint32_t>(*raw);
    }

    // Any nonzero number counts as true, 2 as well as 1.
    std::expected<bool, std::string> boolean() {
        auto raw = varint();
        if (!raw) return std::unexpected(raw.error());
        return *raw != 0;
    }

    // The four bytes are the float's own bit pattern, so they are reinterpreted, not converted:
    // 0x3FC00000 is 1.5.
    std::expected<float, std::string> real32() {
        if (auto ok = expect(WireType::fixed32); !ok) return std::unexpected(ok.error());
        auto raw = reader_.little_endian<std::uint32_t>();
        if (!raw) return std::unexpected(raw.error());
        return std::bit_cast<float>(*raw);
    }

    std::expected<double, std::string> real64() {
        if (auto ok = expect(WireType::fixed64); !ok) return std::unexpected(ok.error());
        auto raw = reader_.little_endian<std::uint64_t>();
        if (!raw) return std::unexpected(raw.error());
        return std::bit_cast<double>(*raw);
    }

    std::expected<std::span<const std::uint8_t>, std::string> bytes() {
        if (auto ok = expect(WireType::length_delimited); !ok) return std::unexpected(ok.error());
        return reader_.length_delimited();
    }

    // Copies the text, so the result does not depend on the reply's bytes, and refuses it if it is
    // not UTF-8, naming the field.
    std::expected<std::string, std::string> text() {
        auto raw = bytes();
        if (!raw) return std::unexpected(raw.error());
        std::string out(reinterpret_cast<const char*>(raw->data()), raw->size());
        if (!is_valid_utf8(out)) {
            return std::unexpected(fmt::format("{}: invalid UTF-8 in string", name_));
        }
        return out;
    }

    std::string_view name() const { return name_; }

  private:
    Status expect(WireType type) const {
        if (key_.type == type) return {};
        return std::unexpected(fmt::format("{}: wire type {}, expected {}", name_,
                                           wire::name_of(key_.type), wire::name_of(type)));
    }

    Reader& reader_;
    Key key_;
    std::string_view name_;
};

// Stores a read value into its place, or passes the failure on.
template <typename T, typename U>
Status assign(std::expected<T, std::string> read, U& target) {
    // A failed read leaves the target as it was.
    if (!read) return std::unexpected(read.error());
    target = std::move(*read);
    return {};
}

// Walks the fields of a message: `read_known(reader, key)` consumes a field the message defines
// and answers std::nullopt for one it does not, which is then skipped.
template <typename ReadKnown>
Status for_each_field(std::span<const std::uint8_t> bytes, ReadKnown read_known) {
    Reader reader(bytes);
    while (!reader.at_end()) {
        auto key = reader.key();
        if (!key) return std::unexpected(key.error());
        // An empty optional means the field is unknown and its value still unread; a status means
        // the value was consumed or failed. The two must not be mixed up, as the next key is read
        // from wherever the reader then stands.
        std::optional<Status> known = read_known(reader, *key);
        Status outcome = known ? std::move(*known) : reader.skip(*key);
        if (!outcome) return outcome;
    }
    return {};
}

// Declared ahead because the merges below call it for their nested messages while its body in turn
// calls them.
template <typename Message>
Status merge_nested(Field field, std::optional<Message>& target);

// Reads a oneof member as its type.
template <typename T>
std::expected<T, std::string> read_as(Field& field) {
    if constexpr (std::is_same_v<T, bool>) return field.boolean();
    if constexpr (std::is_same_v<T, std::int32_t>) return field.int32();
    if constexpr (std::is_same_v<T, std::uint32_t>) return field.uint32();
    if constexpr (std::is_same_v<T, float>) return field.real32();
    if constexpr (std::is_same_v<T, std::string>) return field.text();
}

// Indexed by field number; slot 0 stands for no member and is never read.
constexpr std::array<std::string_view, 10> member_names{
    "",           "bool_value", "int_value",  "dint_value", "real_value", "string_value",
    "byte_value", "word_value", "time_value", "dword_value"};

// Member `Index` (its field number) replaces whichever member was read before it.
template <std::size_t Index>
Status read_member(Reader& reader, Key key, VariableValue::Value& target) {
    using T = std::variant_alternative_t<Index, VariableValue::Value>;
    Field field(reader, key, member_names[Index]);
    auto read = read_as<T>(field);
    if (!read) return std::unexpected(read.error());
    // Chosen by index, not by type, as several alternatives share int32 or uint32. It comes after
    // the read, so a failed one leaves the earlier member in place.
    target.emplace<Index>(std::move(*read));
    return {};
}

// Turns the field number, known only at run time, into the compile-time index read_member needs,
// by comparing it with each member in turn. Field 3 matches at I = 2 and runs read_member<3>,
// which reads dint_value.
Status merge(std::span<const std::uint8_t> bytes, VariableValue& out) {
    // Ten alternatives less the empty one leave 9 members.
    constexpr std::size_t members = std::variant_size_v<VariableValue::Value> - 1;
    return for_each_field(bytes, [&](Reader& reader, Key key) -> std::optional<Status> {
        // Past this test exactly one comparison below matches, so the outcome is set; left empty
        // it would make the caller skip a value already read.
        if (key.field < 1 || key.field > members) return std::nullopt;
        std::optional<Status> outcome;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((key.field == I + 1 ? (void)(outcome = read_member<I + 1>(reader, key, out.value))
                                 : void()),
             ...);
        }
        (std::make_index_sequence<members>{});
        return outcome;
    });
}

// The case numbers are the wire's field numbers and must agree with the service. A field that does
// not arrive keeps the value already in the record, which on a fresh one is its default.
Status merge(std::span<const std::uint8_t> bytes, RuntimeState& out) {
    return for_each_field(bytes, [&](Reader& reader, Key key) -> std::optional<Status> {
        switch (key.field) {
            case 1:
                return assign(Field(reader, key, "status").int32(), out.status);
            case 2:
                return assign(Field(reader, key, "cycle_count").varint(), out.cycle_count);
            case 3:
                return assign(Field(reader, key, "last_cycle_ms").real64(), out.last_cycle_ms);
            case 4:
                return assign(Field(reader, key, "avg_cycle_ms").real64(), out.avg_cycle_ms);
            case 5:
                return assign(Field(reader, key, "max_cycle_ms").real64(), out.max_cycle_ms);
            case 6:
                return assign(Field(reader, key, "error_message").text(), out.error_message);
            default:
                return std::nullopt;
        }
    });
}

Status merge(std::span<const std::uint8_t> bytes, DeployResponse& out) {
    return for_each_field(bytes, [&](Reader& reader, Key key) -> std::optional<Status> {
        switch (key.field) {
            case 1:
                return assign(Field(reader, key, "success").boolean(), out.success);
            case 2:
                return assign(Field(reader, key, "error_message").text(), out.error_message);
            // Goes one message deeper; a reply can nest only as far as these types do, so known
            // fields need no depth limit.
            case 3:
                return merge_nested(Field(reader, key, "new_state"), out.new_state);
            default:
                return std::nullopt;
        }
    });
}

// The middle level of a force reply: it sits inside ForceResponse and holds a VariableValue.
Status merge(std::span<const std::uint8_t> bytes, VariableUpdate& out) {
    return for_each_field(bytes, [&](Reader& reader, Key key) -> std::optional<Status> {
        switch (key.field) {
            case 1:
                return assign(Field(reader, key, "name").text(), out.name);
            case 2:
                return assign(Field(reader, key, "type_name").text(), out.type_name);
            case 3:
                return merge_nested(Field(reader, key, "current"), out.current);
            case 4:
                return assign(Field(reader, key, "quality").text(), out.quality);
            case 5:
                return assign(Field(reader, key, "timestamp_us").varint(), out.timestamp_us);
            default:
                return std::nullopt;
        }
    });
}

// Field 3 is the VariableUpdate, whose own field 3 is also named current, so an error text can
// show that name twice in a row.
Status merge(std::span<const std::uint8_t> bytes, ForceResponse& out) {
    return for_each_field(bytes, [&](Reader& reader, Key key) -> std::optional<Status> {
        switch (key.field) {
            case 1:
                return assign(Field(reader, key, "success").boolean(), out.success);
            case 2:
                return assign(Field(reader, key, "error_message").text(), out.error_message);
            case 3:
                return merge_nested(Field(reader, key, "current"), out.current);
            default:
                return std::nullopt;
        }
    });
}

template <typename Message>
Status merge_nested(Field field, std::optional<Message>& target) {
    auto bytes = field.bytes();
    if (!bytes) return std::unexpected(bytes.error());
    // Created only when absent, so a second copy adds to the first. An empty nested message still
    // makes the optional set, with defaults inside.
    if (!target) target.emplace();
    auto merged = merge(*bytes, *target);
    // Each level puts its name in front, which gives a path such as "current: quality: invalid
    // UTF-8 in string".
    if (!merged) return std::unexpected(fmt::format("{}: {}", field.name(), merged.error()));
    return {};
}

// Merges into a fresh message and gives it out only if every field was read, so callers do not see
// a half-filled one. No bytes at all is a valid message with every field at its default.
template <typename Message>
std::expected<Message, std::string> decode(std::span<const std::uint8_t> bytes,
                                           std::string_view message_name) {
    Message out;
    auto merged = merge(bytes, out);
    if (!merged) {
        return std::unexpected(
            fmt::format("failed to decode {}: {}", message_name, merged.error()));
    }
    return out;
}

}  // namespace

std::expected<RuntimeState, std::string> decode_runtime_state(std::span<const std::uint8_t> bytes) {
    return decode<RuntimeState>(bytes, "RuntimeState");
}

std::expected<DeployResponse, std::string> decode_deploy_response(
    std::span<const std::uint8_t> bytes) {
    return decode<DeployResponse>(bytes, "DeployResponse");
}

// For example, 08 01 is field 1 as a varint of 1: success is true and current stays unset.
std::expected<ForceResponse, std::string> decode_force_response(
    std::span<const std::uint8_t> bytes) {
    return decode<ForceResponse>(bytes, "ForceResponse");
}

}  // namespace zq_grpc::pb
