/*
 * Turns a numeric status code into a readable name by binary search in a static table, with
 * hexadecimal text as the fallback.
 */
#include "zq_opcua/ua/status_code.hpp"

#include "status_code_table.hpp"

#include <algorithm>

namespace zq_opcua::ua {
namespace {

// The binary search relies on the table being sorted by ascending code. Returns null when the code
// has no entry.
const StatusCodeName* find_code(std::uint32_t code) {
    auto found = std::lower_bound(
        status_code_names.begin(), status_code_names.end(), code,
        [](const StatusCodeName& entry, std::uint32_t wanted) { return entry.code < wanted; });
    return found != status_code_names.end() && found->code == code ? &*found : nullptr;
}

}  // namespace

std::string StatusCode::name() const {
    // The exact code goes first, so an entry with low bits set wins over its base. 0x80340400 has
    // no entry of its own, so the low 16 bits are masked off and 0x80340000 supplies the name.
    if (const auto* exact = find_code(value)) return std::string(exact->name);
    if (const auto* base = find_code(value & 0xFFFF'0000u)) return std::string(base->name);
    return fmt::format("0x{:08X}", value);
}

}  // namespace zq_opcua::ua
