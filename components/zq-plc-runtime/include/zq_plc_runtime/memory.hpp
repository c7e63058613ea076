#pragma once
// The program's variables (one per variable slot of the module), their forces and the three
// process images. Everything addressed by name acts on the first slot with that name.
//
//   MemoryModel m(module.variable_slots);
//   m.set_by_index(0, PlcValue::dint(7));     // kept as the slot's declared kind
//   m.force_variable("x", PlcValue::real(1.5f));
//   m.get_by_index(0);                        // the forced value while forced
//
// A numeric or boolean value stored into a slot that was declared numeric or boolean takes
// the declared kind, so `i := i + 1` keeps an INT an INT.

#include <zq_plc_types/module.hpp>
#include <zq_plc_types/value.hpp>

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zq_plc_runtime {

struct WatchedVariable {
    std::string name;
    zq_plc_types::PlcValue value;  // what a read returns (the forced value while forced)
    std::string display_value;
    std::string type_name;  // of the stored value, also while forced
    std::string quality;    // "forced" or "good"
    friend bool operator==(const WatchedVariable&, const WatchedVariable&) = default;
};

}  // namespace zq_plc_runtime

namespace zq_plc_runtime::memory {

using zq_plc_types::PlcValue;
using zq_plc_types::ValueKind;

inline constexpr std::size_t image_size = 256;
using ProcessImage = std::array<PlcValue, image_size>;

// `value` converted to `place`'s kind when both are numeric or boolean kinds, as declared
// initial values are converted; anything else is kept as it is.
PlcValue keep_declared_kind(PlcValue value, ValueKind place);

struct WatchInfo {
    std::string_view type_name;  // "UNKNOWN" for a name no slot has
    PlcValue value;
    std::string_view quality;  // "good", "forced" or "bad"
};

using VariableValues = std::vector<std::pair<std::string, PlcValue>>;

class MemoryModel {
  public:
    explicit MemoryModel(const std::vector<zq_plc_types::VariableSlot>& slots);

    std::size_t slot_count() const { return values_.size(); }

    // What a read sees: nullptr past the last slot, the forced value while forced.
    [[gnu::always_inline]] const PlcValue* get_by_index(std::size_t slot) const {
        if (slot >= values_.size()) return nullptr;
        if (forced_count_ != 0 && forced_values_[slot]) return &*forced_values_[slot];
        return &values_[slot];
    }
    // Discarded while the slot is forced.
    std::expected<void, std::string> set_by_index(std::size_t slot, PlcValue value) {
        if (!store(slot, std::move(value))) return std::unexpected(slot_error(slot));
        return {};
    }
    // "Variable index {} out of range"
    static std::string slot_error(std::size_t slot);
    // `set_by_index` for the interpreter's loop: false when the slot does not exist.
    [[gnu::always_inline]] bool store(std::size_t slot, PlcValue value) {
        if (slot >= values_.size()) return false;
        if (forced_count_ == 0 || !forced_values_[slot]) {
            if (value.kind() != declared_[slot]) {
                value = keep_declared_kind(std::move(value), declared_[slot]);
            }
            values_[slot].swap(value);  // in line, unlike the assignment
        }
        return true;
    }
    // While nothing is forced, reads and writes go straight to the stored values.
    bool any_forced() const { return forced_count_ != 0; }
    // The stored value and declared kind of an existing slot, for the interpreter's fast paths.
    PlcValue& stored(std::size_t slot) { return values_[slot]; }
    ValueKind declared_kind(std::size_t slot) const { return declared_[slot]; }

    std::expected<void, std::string> set_variable(std::string_view name, PlcValue value);
    std::expected<void, std::string> force_variable(std::string_view name, PlcValue value);
    void unforce_variable(std::string_view name);

    const ProcessImage& inputs() const { return inputs_; }
    const ProcessImage& outputs() const { return outputs_; }
    const ProcessImage& memory() const { return memory_; }
    void write_input(std::size_t index, PlcValue value) { write(inputs_, index, std::move(value)); }
    void write_output(std::size_t index, PlcValue value) {
        write(outputs_, index, std::move(value));
    }
    void write_memory(std::size_t index, PlcValue value) {
        write(memory_, index, std::move(value));
    }

    WatchInfo get_watch_info(std::string_view name) const;
    std::vector<std::string> variable_names() const { return names_; }
    // One record per slot in slot order; a repeated name shows its first slot each time.
    std::vector<WatchedVariable> watch_variables() const;
    // Names and stored values (not forced values) in slot order.
    VariableValues snapshot() const;

    // Everything a scan writes: the stored values (not forces) and the three images.
    struct Contents {
        std::vector<PlcValue> values;
        ProcessImage inputs;
        ProcessImage outputs;
        ProcessImage memory;
    };
    Contents contents() const { return {values_, inputs_, outputs_, memory_}; }
    // What `contents` answered, written back over whatever scans wrote since.
    void restore(Contents contents);

  private:
    static void write(ProcessImage& image, std::size_t index, PlcValue value) {
        if (index < image_size) image[index] = std::move(value);
    }
    std::optional<std::size_t> find(std::string_view name) const;
    WatchInfo watch_info(std::size_t slot) const;

    std::vector<std::string> names_;
    std::vector<PlcValue> values_;
    std::vector<ValueKind> declared_;  // kind of each slot's initial value
    std::vector<std::optional<PlcValue>> forced_values_;
    std::size_t forced_count_ = 0;
    std::vector<std::size_t> first_slot_;  // first slot with the same name as each slot
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> slot_by_name_;
    ProcessImage inputs_{};
    ProcessImage outputs_{};
    ProcessImage memory_{};
};

}  // namespace zq_plc_runtime::memory
