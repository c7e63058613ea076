// Array and structure instructions. An element or field that holds a number or a boolean keeps
// its kind when it is replaced, as a variable does.

#include "operations.hpp"
#include "zq_plc_runtime/memory.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>

namespace zq_plc_runtime::vm::ops {

using memory::keep_declared_kind;
using zq_plc_types::to_int;

namespace {

// The text names the instruction that failed and the kind it met. Callers return it before reading
// any content.
std::unexpected<std::string> wrong_kind(std::string_view what, const PlcValue& v) {
    return std::unexpected(fmt::format("{}, got \"{}\"", what, zq_plc_types::type_name(v.kind())));
}

// The element position `index` stands for, or nothing when it lies outside `size`.
std::optional<std::size_t> position(const PlcValue& index, std::size_t size) {
    // Positions count from 0 whatever bounds the array was declared with: a size of 5 accepts 0 to
    // 4, while 5 and -1 give nothing.
    const std::int32_t i = to_int(index);
    if (i < 0 || static_cast<std::size_t>(i) >= size) return std::nullopt;
    return static_cast<std::size_t>(i);
}

}  // namespace

Result load_array_index(const PlcValue& array, const PlcValue& index,
                        const zq_plc_types::ArrayBounds* bounds) {
    if (array.kind() != ValueKind::Array) {
        return wrong_kind("LoadArrayIndex: not an array", array);
    }
    const auto at = position(index, array.as_array().size());
    if (at) return array.as_array()[*at];
    // Only an instruction that names bounds makes a read outside the array an error; without them
    // the read gives DINT 0 and the run goes on.
    if (bounds) return std::unexpected(zq_plc_types::out_of_bounds_message(*bounds, to_int(index)));
    return PlcValue::dint(0);
}

std::expected<void, std::string> store_array_index(PlcValue& array, const PlcValue& index,
                                                   PlcValue value,
                                                   const zq_plc_types::ArrayBounds* bounds) {
    if (array.kind() != ValueKind::Array) {
        return wrong_kind("StoreArrayIndex: not an array", array);
    }
    const auto at = position(index, array.as_array().size());
    if (!at && bounds) {
        return std::unexpected(zq_plc_types::out_of_bounds_message(*bounds, to_int(index)));
    }
    // Without bounds, a store outside the array succeeds and changes nothing, the counterpart of
    // the DINT 0 that load_array_index returns.
    if (!at) return {};
    PlcValue& element = array.mutable_array()[*at];
    // The kind already in the element decides what is stored, not the kind of the new value.
    element = keep_declared_kind(std::move(value), element.kind());
    return {};
}

Result load_struct_field(const PlcValue& structure, std::size_t field) {
    if (structure.kind() != ValueKind::Struct) {
        return wrong_kind("LoadStructField: not a struct", structure);
    }
    const auto& fields = structure.as_struct();
    // Fields have no counterpart to the array bounds, so a number past the last field is no error:
    // it reads as DINT 0, and store_struct_field drops the value.
    return field < fields.size() ? fields[field].value : PlcValue::dint(0);
}

std::expected<void, std::string> store_struct_field(PlcValue& structure, std::size_t field,
                                                    PlcValue value) {
    if (structure.kind() != ValueKind::Struct) {
        return wrong_kind("StoreStructField: not a struct", structure);
    }
    if (field >= structure.as_struct().size()) return {};
    // The range check comes first, so an ignored store never asks for mutable access.
    PlcValue& place = structure.mutable_struct()[field].value;
    place = keep_declared_kind(std::move(value), place.kind());
    return {};
}

}  // namespace zq_plc_runtime::vm::ops
