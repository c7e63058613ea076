/*
 * Holds the parts of PlcValue that deal with heap storage, along with kind names and equality.
 * Texts, arrays and structures live in reference-counted blocks that several values may share;
 * scalars have no block. The kind decides which type a block is read and deleted as, so kind and
 * block type must agree from creation to release. A value that is to be changed while its block is
 * shared first gets its own copy through detach_shared.
 */
#include <zq_plc_types/value.hpp>

#include <array>
#include <utility>

namespace zq_plc_types {

namespace {

// Indexed by the number of the ValueKind, so both tables must follow the order of its enumerators.
// These spellings also appear in the JSON keys and the debug text.
constexpr std::array<std::string_view, value_kind_count> variant_names{
    "Bool",   "Byte", "Int",   "Dint",  "Real",   "Time",
    "String", "Word", "Dword", "Array", "Struct", "Enum"};
constexpr std::array<std::string_view, value_kind_count> type_names{
    "BOOL",   "BYTE", "INT",   "DINT",  "REAL",   "TIME",
    "STRING", "WORD", "DWORD", "ARRAY", "STRUCT", "ENUM"};

template <typename T>
detail::Shared<T>* new_block(T value) {
    return new detail::Shared<T>(std::move(value));
}

}  // namespace

std::string_view variant_name(ValueKind kind) {
    return variant_names[static_cast<std::size_t>(kind)];
}

std::string_view type_name(ValueKind kind) {
    return type_names[static_cast<std::size_t>(kind)];
}

PlcValue PlcValue::string(std::string text) {
    return {ValueKind::String, Payload{.block = new_block(std::move(text))}};
}

PlcValue PlcValue::enumeration(std::string value_name) {
    return {ValueKind::Enum, Payload{.block = new_block(std::move(value_name))}};
}

PlcValue PlcValue::array(ArrayItems items) {
    return {ValueKind::Array, Payload{.block = new_block(std::move(items))}};
}

PlcValue PlcValue::structure(StructFields fields) {
    return {ValueKind::Struct, Payload{.block = new_block(std::move(fields))}};
}

// Only for kinds that own a block, since payload_.block is dereferenced before the kind is looked
// at.
void PlcValue::release() noexcept {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last owner. The
    // acquire-release order makes the other owners' earlier use of the block happen before the
    // delete.
    if (payload_.block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    switch (kind_) {
        case ValueKind::String:
        case ValueKind::Enum:
            delete block_as<std::string>();
            break;
        case ValueKind::Array:
            delete block_as<ArrayItems>();
            break;
        case ValueKind::Struct:
            delete block_as<StructFields>();
            break;
        default:
            break;
    }
}

// A shared block is copied and this value lets go of it.
template <typename T>
T& PlcValue::detach_shared() {
    // The copy comes before the release: once this value gives up its reference, another owner
    // could drop the last one and free the source. If copying throws, this value still holds its
    // old block.
    auto* own = new_block(T(block_as<T>()->value));
    release();
    payload_.block = own;
    return own->value;
}

// The template body is visible only here, so callers in other source files link against these
// three instantiations. A new block type needs its own line.
template std::string& PlcValue::detach_shared<std::string>();
template ArrayItems& PlcValue::detach_shared<ArrayItems>();
template StructFields& PlcValue::detach_shared<StructFields>();

bool operator==(const PlcValue& a, const PlcValue& b) noexcept {
    // Kinds are compared before contents, so an Int 5 and a Dint 5 are different, as are a String
    // and an Enum with the same text.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::Bool:
            return a.as_bool() == b.as_bool();
        case ValueKind::Byte:
            return a.as_byte() == b.as_byte();
        case ValueKind::Int:
            return a.as_int() == b.as_int();
        case ValueKind::Dint:
            return a.as_dint() == b.as_dint();
        case ValueKind::Real:
            // Float comparison applies: NaN is unequal even to itself, and 0.0 equals -0.0.
            return a.as_real() == b.as_real();
        case ValueKind::Time:
            return a.as_time() == b.as_time();
        case ValueKind::Word:
            return a.as_word() == b.as_word();
        case ValueKind::Dword:
            return a.as_dword() == b.as_dword();
        case ValueKind::String:
        case ValueKind::Enum:
            return a.text() == b.text();
        case ValueKind::Array:
            return a.as_array() == b.as_array();
        case ValueKind::Struct:
            return a.as_struct() == b.as_struct();
    }
    return false;
}

}  // namespace zq_plc_types
