/*
 * Holds a program's variables as parallel vectors indexed by slot, with a name lookup on top.
 * Callers that use names go through `find` to a slot and then act on that slot's entries. A force
 * lives beside the stored value rather than replacing it, so the watch functions show the forced
 * value while `snapshot` reads what is stored. The constructor fixes names, declared kinds and
 * slot order; `restore` later swaps only the contents.
 */
#include "zq_plc_runtime/memory.hpp"

#include <fmt/format.h>
#include <zq_plc_types/conversions.hpp>
#include <zq_plc_types/value_format.hpp>

namespace zq_plc_runtime::memory {

using zq_plc_types::to_bool;
using zq_plc_types::to_int;
using zq_plc_types::to_real;

namespace {

// Excludes by list, so a kind added later counts as convertible until it is named here.
bool is_numeric_or_boolean(ValueKind kind) {
    switch (kind) {
        case ValueKind::String:
        case ValueKind::Array:
        case ValueKind::Struct:
        case ValueKind::Enum:
            return false;
        default:
            return true;
    }
}

}  // namespace

// Converts only between numeric or boolean kinds; if either side is a text, array, structure or
// enum, the value passes unchanged. Narrow kinds keep the low bits instead of saturating: a DINT
// 70000 put in an INT place becomes 4464 (70000 - 65536).
PlcValue keep_declared_kind(PlcValue value, ValueKind place) {
    if (value.kind() == place || !is_numeric_or_boolean(place) ||
        !is_numeric_or_boolean(value.kind())) {
        return value;
    }
    switch (place) {
        case ValueKind::Bool:
            return PlcValue::boolean(to_bool(value));
        case ValueKind::Byte:
            return PlcValue::byte(static_cast<std::uint8_t>(to_int(value)));
        case ValueKind::Int:
            return PlcValue::int_(static_cast<std::int16_t>(to_int(value)));
        case ValueKind::Dint:
            return PlcValue::dint(to_int(value));
        case ValueKind::Real:
            return PlcValue::real(to_real(value));
        case ValueKind::Time:
            return PlcValue::time(to_int(value));
        case ValueKind::Word:
            return PlcValue::word(static_cast<std::uint16_t>(to_int(value)));
        case ValueKind::Dword:
            return PlcValue::dword(static_cast<std::uint32_t>(to_int(value)));
        default:
            return value;
    }
}

MemoryModel::MemoryModel(const std::vector<zq_plc_types::VariableSlot>& slots) {
    names_.reserve(slots.size());
    values_.reserve(slots.size());
    declared_.reserve(slots.size());
    first_slot_.reserve(slots.size());
    for (const auto& slot : slots) {
        // Must run before `names_` grows, as its size is this slot's index. `try_emplace` keeps an
        // existing entry, so a repeated name resolves to its first slot: A, B, A gives
        // `first_slot_` 0, 1, 0.
        const auto [it, fresh] = slot_by_name_.try_emplace(slot.name, names_.size());
        first_slot_.push_back(it->second);
        names_.push_back(slot.name);
        values_.push_back(slot.initial_value);
        // The initial value's kind is the slot's declared kind.
        declared_.push_back(slot.initial_value.kind());
    }
    forced_values_.resize(slots.size());
}

std::string MemoryModel::slot_error(std::size_t slot) {
    return fmt::format("Variable index {} out of range", slot);
}

std::optional<std::size_t> MemoryModel::find(std::string_view name) const {
    const auto it = slot_by_name_.find(name);
    if (it == slot_by_name_.end()) return std::nullopt;
    return it->second;
}

static std::unexpected<std::string> not_found(std::string_view name) {
    return std::unexpected(fmt::format("Variable '{}' not found", name));
}

std::expected<void, std::string> MemoryModel::set_variable(std::string_view name, PlcValue value) {
    const auto slot = find(name);
    if (!slot) return not_found(name);
    return set_by_index(*slot, std::move(value));
}

std::expected<void, std::string> MemoryModel::force_variable(std::string_view name,
                                                             PlcValue value) {
    const auto slot = find(name);
    if (!slot) return not_found(name);
    // The value is kept as given, without conversion to the declared kind. The count rises only
    // when the slot was not yet forced, so forcing twice still needs one unforce.
    auto& forced = forced_values_[*slot];
    if (!forced) ++forced_count_;
    forced = std::move(value);
    return {};
}

void MemoryModel::unforce_variable(std::string_view name) {
    const auto slot = find(name);
    // Leaving early for an unknown or unforced name keeps `forced_count_` from dropping below the
    // number of forced slots.
    if (!slot || !forced_values_[*slot]) return;
    forced_values_[*slot].reset();
    --forced_count_;
}

WatchInfo MemoryModel::watch_info(std::size_t slot) const {
    // The type comes from the stored value even under a force, so the two kinds can differ. The
    // caller ensures that `slot` is in range.
    const std::string_view type = zq_plc_types::type_name(values_[slot].kind());
    if (forced_values_[slot]) return {type, *forced_values_[slot], "forced"};
    return {type, values_[slot], "good"};
}

WatchInfo MemoryModel::get_watch_info(std::string_view name) const {
    const auto slot = find(name);
    if (!slot) return {"UNKNOWN", PlcValue::dint(0), "bad"};
    return watch_info(*slot);
}

std::vector<WatchedVariable> MemoryModel::watch_variables() const {
    std::vector<WatchedVariable> records;
    records.reserve(names_.size());
    for (std::size_t slot = 0; slot < names_.size(); ++slot) {
        // Goes through `first_slot_`, so records that share a name all show the value a lookup by
        // that name gives.
        WatchInfo info = watch_info(first_slot_[slot]);
        records.push_back({names_[slot], info.value, zq_plc_types::display_string(info.value),
                           std::string(info.type_name), std::string(info.quality)});
    }
    return records;
}

VariableValues MemoryModel::snapshot() const {
    VariableValues pairs;
    pairs.reserve(names_.size());
    for (std::size_t slot = 0; slot < names_.size(); ++slot) {
        // Takes each slot's own stored value, even for a repeated name, and ignores forces.
        pairs.emplace_back(names_[slot], values_[slot]);
    }
    return pairs;
}

// Names, declared kinds and forces stay as they are. `contents.values` needs one value per slot in
// the same order, since the other methods index `values_` by slot without checking.
void MemoryModel::restore(Contents contents) {
    values_ = std::move(contents.values);
    inputs_ = std::move(contents.inputs);
    outputs_ = std::move(contents.outputs);
    memory_ = std::move(contents.memory);
}

}  // namespace zq_plc_runtime::memory
