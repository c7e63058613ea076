// Any text either is refused with a reason, or reads as a project whose written forms (pretty
// for the file, compact for the reply) read back as the same project.

#include "tandrel_plc_lib/commands/files.hpp"

#include <json_io/write.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

using tandrel_plc_lib::commands::files::ProjectFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto project = json_io::read_text<ProjectFile>(text);
    if (!project) {
        if (project.error().empty()) __builtin_trap();
        return 0;
    }
    const json_io::Value written = to_json(*project);
    for (const std::string& form :
         {json_io::write_pretty(written), json_io::write_compact(written)}) {
        auto again = json_io::read_text<ProjectFile>(form);
        if (!again || !(*again == *project)) __builtin_trap();
    }
    return 0;
}
