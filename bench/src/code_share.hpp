#pragma once
// Which of our runtime's two codes ran a scan's instructions, read from a callgrind dump: the
// instructions spent inside the register code's run (with what it calls) against those inside
// the stack code's run, wherever that was entered from (when the register code leaves a scan to
// the stack code, the rest of the scan counts for the stack code).
//
//   register_share(dump_text);   // 0.98: 98 % on the register code; nothing: neither ran

#include <optional>
#include <string_view>

namespace tandrel_bench {

std::optional<double> register_share(std::string_view dump_text);

}  // namespace tandrel_bench
