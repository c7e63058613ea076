#pragma once
// The local runtime's watch list as values only: what `watch_variables` of the runtime reports,
// without its texts. Taking one after every cycle costs a copy per variable (an array or a
// structure is shared, not copied); names come from a layout taken once per runtime, display
// texts are written only when the list is sent (commands::watch::watch_update_json).
//
//   auto layout = take_watch_layout(runtime);          // once per runtime
//   WatchList list = take_watch_list(runtime, layout);  // under the runtime lock

#include <zq_plc_runtime/memory.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zq_plc_runtime {
class PlcRuntime;
}

namespace tandrel_plc_lib::state {

struct WatchLayout {
    std::vector<std::string> names;       // of each variable slot
    std::vector<std::size_t> shown_slot;  // the first slot with the same name: the one shown
};

struct WatchList {
    std::shared_ptr<const WatchLayout> layout;  // null only while there are no entries
    // One per variable slot, in slot order; the type and quality texts are static.
    std::vector<zq_plc_runtime::memory::WatchInfo> entries;
};

std::shared_ptr<const WatchLayout> take_watch_layout(const zq_plc_runtime::PlcRuntime& runtime);
// `layout` is this runtime's.
WatchList take_watch_list(const zq_plc_runtime::PlcRuntime& runtime,
                          std::shared_ptr<const WatchLayout> layout);

}  // namespace tandrel_plc_lib::state
