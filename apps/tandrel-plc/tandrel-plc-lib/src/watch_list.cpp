/*
 * Builds the rows of a watch view from a runtime's variable memory. A layout holds the names and,
 * for each slot, the slot whose value is shown; a list pairs a shared layout with one entry per
 * name, in the same order. The slots index straight into memory, so the layout must come from a
 * runtime with the same variables.
 */
#include "tandrel_plc_lib/watch_list.hpp"

#include <zq_plc_runtime/runtime.hpp>

#include <string_view>
#include <unordered_map>

namespace tandrel_plc_lib::state {

std::shared_ptr<const WatchLayout> take_watch_layout(const zq_plc_runtime::PlcRuntime& runtime) {
    auto layout = std::make_shared<WatchLayout>();
    layout->names = runtime.vm().memory().variable_names();
    std::unordered_map<std::string_view, std::size_t> first;
    for (std::size_t slot = 0; slot < layout->names.size(); ++slot) {
        // try_emplace keeps the first slot of a repeated name: names a, b, a give 0, 1, 0. The
        // keys are views into layout->names, which must not change while the map is in use.
        layout->shown_slot.push_back(first.try_emplace(layout->names[slot], slot).first->second);
    }
    return layout;
}

WatchList take_watch_list(const zq_plc_runtime::PlcRuntime& runtime,
                          std::shared_ptr<const WatchLayout> layout) {
    const auto& memory = runtime.vm().memory();
    WatchList list{std::move(layout), {}};
    list.entries.reserve(list.layout->names.size());
    if (memory.any_forced()) {
        // Rare and interactive: the memory's own lookup says which value shows and its quality.
        for (const std::string& name : list.layout->names) {
            list.entries.push_back(memory.get_watch_info(name));
        }
        return list;
    }
    for (std::size_t slot : list.layout->shown_slot) {
        const zq_plc_types::PlcValue& value = *memory.get_by_index(slot);
        list.entries.push_back({zq_plc_types::type_name(value.kind()), value, "good"});
    }
    return list;
}

}  // namespace tandrel_plc_lib::state
