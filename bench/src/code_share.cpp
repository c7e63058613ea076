#include "code_share.hpp"

#include <charconv>
#include <map>
#include <string>

namespace tandrel_bench {
namespace {

// Function names as callgrind writes them (a template's with its return type in front).
bool is_stack_run(std::string_view function) {
    return function.find("zq_plc_runtime::vm::Vm::run<") != std::string_view::npos;
}

bool is_register_run(std::string_view function) {
    return function.find("zq_plc_runtime::vm::Vm::run_registers_from(") != std::string_view::npos;
}

bool is_hand_over(std::string_view function) {
    return function.find("zq_plc_runtime::vm::Vm::go_on_in_stack_code(") != std::string_view::npos;
}

// Callgrind writes a name once after its number, "(12) name", and the number alone later.
class Names {
  public:
    std::string resolve(std::string_view field) {
        if (!field.starts_with('(')) return std::string(field);
        const std::size_t close = field.find(')');
        if (close == std::string_view::npos) return std::string(field);
        const std::string id(field.substr(1, close - 1));
        if (close + 1 < field.size()) names_[id] = std::string(field.substr(close + 2));
        return names_[id];
    }

  private:
    std::map<std::string, std::string> names_;
};

// The last number of a cost line "<position> <instructions>".
std::uint64_t cost_of(std::string_view line) {
    const std::size_t space = line.rfind(' ');
    if (space == std::string_view::npos) return 0;
    std::uint64_t cost = 0;
    std::from_chars(line.data() + space + 1, line.data() + line.size(), cost);
    return cost;
}

}  // namespace

std::optional<double> register_share(std::string_view text) {
    Names names;
    std::string function;
    std::string callee;
    bool call_cost_next = false;
    std::uint64_t on_registers = 0;  // calls into the register run from outside it
    std::uint64_t on_stack = 0;      // calls into the stack run from outside it
    std::uint64_t handed_over = 0;   // of those, from the register run
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with("fn=")) {
            function = names.resolve(line.substr(3));
        } else if (line.starts_with("cfn=")) {
            callee = names.resolve(line.substr(4));
        } else if (line.starts_with("calls=")) {
            call_cost_next = true;
        } else if (call_cost_next && !line.empty()) {
            call_cost_next = false;
            const std::uint64_t cost = cost_of(line);
            if (is_register_run(callee) && !is_register_run(function)) on_registers += cost;
            if (is_stack_run(callee) && !is_stack_run(function)) {
                on_stack += cost;
                if (is_register_run(function) || is_hand_over(function)) handed_over += cost;
            }
        }
    }
    const std::uint64_t registers = on_registers - std::min(on_registers, handed_over);
    if (registers + on_stack == 0) return std::nullopt;
    return static_cast<double>(registers) / static_cast<double>(registers + on_stack);
}

}  // namespace tandrel_bench
