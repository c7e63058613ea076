/*
 * Serialises a compiled module and its I/O mappings into one byte image for a device.
 * serialize_bytecode first gathers the texts in a StringPool, then computes the size, and writes
 * header, instructions, slot values, slot names, mappings and texts in that order, followed by a
 * checksum. The sections carry no offsets, so a reader depends on the header counts and on this
 * order. The two predicates let a caller ask about module content separately; serialize_bytecode
 * does not consult them.
 */
#include "byte_writer.hpp"

#include <zq_plc_types/device_image.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zq_plc_types {

namespace {

// Written through u32, lowest byte first, so the image starts with the bytes 31 52 44 54.
constexpr std::uint32_t magic = 0x54445231;  // "TDR1" read big-endian
constexpr std::uint16_t version = 1;
// 4 bytes magic, 2 version, 2 zero and four 4-byte counts: 4 + 2 + 2 + 16 = 24.
constexpr std::size_t header_size = 24;
constexpr std::size_t checksum_size = 4;
constexpr std::size_t max_text = 31;

// Built at compile time: entry i is the remainder of the byte i under the reflected CRC-32
// polynomial, so device_crc32 can take a byte per step instead of a bit.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}();

// name_constants first, so PushString, PushEnum and CallPou operands keep their meaning; then
// the texts of String and Enum slots that are not in it yet.
struct StringPool {
    // The views point into the strings of the module, which must outlive the pool and stay
    // unchanged meanwhile.
    std::vector<std::string_view> texts;
    std::unordered_map<std::string_view, std::uint16_t> index;

    explicit StringPool(const CompiledModule& module) {
        for (const auto& constant : module.name_constants) add(constant);
        for (const auto& slot : module.variable_slots) {
            auto kind = slot.initial_value.kind();
            if ((kind == ValueKind::String || kind == ValueKind::Enum) &&
                !index.contains(slot.initial_value.text())) {
                add(slot.initial_value.text());
            }
        }
    }

    // A text given twice keeps the later position; positions wrap in 16 bits.
    void add(std::string_view text) {
        index[text] = static_cast<std::uint16_t>(texts.size());
        texts.push_back(text);
    }
};

// Must match what write_short_text emits: one length byte and at most 31 bytes of text.
std::size_t short_text_size(std::string_view text) {
    return std::min(text.size(), max_text) + 1;
}

void write_short_text(ByteWriter& out, std::string_view text) {
    // The cut counts bytes, not characters, so it can split a multi-byte character.
    auto kept = text.substr(0, max_text);
    out.u8(static_cast<std::uint8_t>(kept.size()));
    out.bytes(kept);
}

// Type code and 4-byte value of a slot's initial value.
void write_slot_value(ByteWriter& out, const PlcValue& value, const StringPool& pool) {
    // Codes 0 to 8 equal the variant index in ValueKind; Enum shares code 6 with String. Each case
    // writes exactly 5 bytes, which the size computed in serialize_bytecode counts on.
    switch (value.kind()) {
        case ValueKind::Bool:
            out.u8(0);
            out.u32(value.as_bool() ? 1 : 0);
            return;
        case ValueKind::Byte:
            out.u8(1);
            out.u32(value.as_byte());
            return;
        case ValueKind::Int:
            out.u8(2);
            // Widened as a signed number first, so -3 is stored as 0xFFFFFFFD and not as
            // 0x0000FFFD.
            out.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(value.as_int())));
            return;
        case ValueKind::Dint:
            out.u8(3);
            out.u32(static_cast<std::uint32_t>(value.as_dint()));
            return;
        case ValueKind::Real:
            out.u8(4);
            out.u32(std::bit_cast<std::uint32_t>(value.as_real()));
            return;
        case ValueKind::Time:
            out.u8(5);
            out.u32(static_cast<std::uint32_t>(value.as_time()));
            return;
        case ValueKind::String:
        case ValueKind::Enum:
            out.u8(6);
            // at() finds the text because the pool's constructor added that of every String and
            // Enum slot.
            out.u32(pool.index.at(value.text()));
            return;
        case ValueKind::Word:
            out.u8(7);
            out.u32(value.as_word());
            return;
        case ValueKind::Dword:
            out.u8(8);
            out.u32(value.as_dword());
            return;
        case ValueKind::Array:
        case ValueKind::Struct:
            // An aggregate has no 4-byte form and goes out as Dint 0, so its content is not in the
            // image; holds_aggregates tells whether a module has such slots.
            out.u8(3);
            out.u32(0);
            return;
    }
}

}  // namespace

// Starts from 0 and does not invert the result, unlike the common CRC-32, so a stock routine gives
// other values. Empty input gives 0, and leading zero bytes leave the result unchanged.
std::uint32_t device_crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0;
    for (auto b : bytes) crc = (crc >> 8) ^ crc_table[(crc ^ b) & 0xFF];
    return crc;
}

// True when some CallPou names a unit in the module's own pou_table. The operand is a position in
// name_constants; a missing, negative or too large one counts as no call.
bool calls_own_units(const CompiledModule& module) {
    return std::any_of(module.instructions.begin(), module.instructions.end(), [&](const auto& i) {
        if (i.opcode != Opcode::CallPou || !i.operand || *i.operand < 0 ||
            static_cast<std::size_t>(*i.operand) >= module.name_constants.size()) {
            return false;
        }
        const std::string& name = module.name_constants[static_cast<std::size_t>(*i.operand)];
        return std::any_of(module.pou_table.begin(), module.pou_table.end(),
                           [&](const PouEntry& entry) { return entry.name == name; });
    });
}

bool holds_aggregates(const CompiledModule& module) {
    return std::any_of(module.variable_slots.begin(), module.variable_slots.end(),
                       [](const VariableSlot& slot) {
                           const ValueKind kind = slot.initial_value.kind();
                           return kind == ValueKind::Array || kind == ValueKind::Struct;
                       });
}

std::vector<std::uint8_t> serialize_bytecode(const CompiledModule& module,
                                             std::span<const IoMapping> mappings) {
    StringPool pool(module);
    // Bytes per record: an instruction 1 + 1 + 4 = 6, a slot value 1 + 4 = 5, a mapping 4 + 1 + 1
    // + 4 = 10. The sum is only reserved, so a wrong figure would cost a reallocation or spare
    // memory, not a wrong image.
    std::size_t size = header_size + 6 * module.instructions.size() +
                       5 * module.variable_slots.size() + 10 * mappings.size() + checksum_size;
    for (const auto& slot : module.variable_slots) size += short_text_size(slot.name);
    for (auto text : pool.texts) size += short_text_size(text);

    ByteWriter out(size);
    out.u32(magic);
    out.u16(version);
    out.u16(0);
    out.u32(static_cast<std::uint32_t>(module.instructions.size()));
    out.u32(static_cast<std::uint32_t>(module.variable_slots.size()));
    out.u32(static_cast<std::uint32_t>(mappings.size()));
    out.u32(static_cast<std::uint32_t>(pool.texts.size()));
    for (const auto& instruction : module.instructions) {
        out.u8(opcode_byte(instruction.opcode));
        // The flag tells a missing operand from an operand of 0, as both store 0 in the next
        // field.
        out.u8(instruction.operand ? 1 : 0);
        out.u32(static_cast<std::uint32_t>(instruction.operand.value_or(0)));
    }
    for (const auto& slot : module.variable_slots) write_slot_value(out, slot.initial_value, pool);
    for (const auto& slot : module.variable_slots) write_short_text(out, slot.name);
    for (const auto& mapping : mappings) {
        out.u32(mapping.slot);
        out.u8(mapping.direction);
        out.u8(mapping.driver);
        out.u32(mapping.address);
    }
    for (auto text : pool.texts) write_short_text(out, text);
    // Computed before its own 4 bytes are appended, so it covers everything from the magic to the
    // last text.
    out.u32(device_crc32(out.view()));
    return std::move(out).take();
}

}  // namespace zq_plc_types
