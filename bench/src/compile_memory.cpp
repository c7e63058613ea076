// Peak memory of the compile_source command per MB of source, from the arguments as the page
// sends them to the reply as the page receives it, and of the compiler alone (source text to
// compiled module). Each compile runs in a child process of its own, so that the peak resident
// set (VmHWM) it reports belongs to that compile alone.
//
//   tandrel_compile_memory [largest size in MB, default 4; sizes above the limit show as refused]

#include "generated_source.hpp"
#include "tandrel_plc_lib/dispatcher.hpp"
#include "tandrel_plc_lib/events.hpp"
#include "tandrel_plc_lib/ipc.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <fmt/format.h>
#include <zq_stc/compile.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::size_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

// About `bytes` of plain assignments between a handful of variables.
std::string assignments(std::size_t bytes) {
    std::string text = "PROGRAM Flat\nVAR\n  a : INT;\n  b : INT;\n  c : INT;\nEND_VAR\n";
    while (text.size() < bytes) text += "a := b + 1;\nb := c * 2;\nc := a - b;\n";
    return text + "END_PROGRAM\n";
}

// About `bytes` of the mixed program (arithmetic, logic, loops, CASE, timers and counters).
std::string mixed(std::size_t bytes) {
    return tandrel_bench::generated_program(bytes / 40);
}

struct Measure {
    std::size_t peak_bytes = 0;   // growth of the peak resident set over the source alone
    std::size_t reply_bytes = 0;  // 0 when nothing was produced
};

// Runs `work` in a child process and measures it there.
template <typename Work>
Measure in_child(Work work) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    std::fflush(stdout);  // or the child would hold a copy of what is not yet written
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const std::size_t before = peak_resident_bytes();
        const std::size_t produced = work();
        Measure out{peak_resident_bytes() - before, produced};
        (void)!::write(channel[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(channel[1]);
    Measure out;
    (void)!::read(channel[0], &out, sizeof out);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

// The command as the page calls it, for a build or for the editor's live check (whose module
// is not kept); the size of its reply, 0 when it was refused.
Measure command(const std::string& source, bool check_only) {
    json_io::Value args = json_io::Value::object();
    args.insert("source", source);
    args.insert("fileName", "main.st");
    args.insert("checkOnly", check_only);
    auto state = tandrel_plc_lib::state::make_app_state();
    return in_child([&] {
        auto result = tandrel_plc_lib::dispatch("compile_source", args, state, {});
        if (!result) return std::size_t{0};
        return tandrel_plc_lib::ok_reply(1u, *result).size();
    });
}

// The compiler alone, from the text to the module held in memory.
Measure compiler(const std::string& source) {
    return in_child([&] {
        const zq_stc::CompileOutput output = zq_stc::compile(source);
        return output.module ? output.module->instructions.size() : 0;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t largest_mb = argc > 1 ? std::stoul(argv[1]) : 4;
    fmt::print("{:<12} {:>10} {:>12} {:>12} {:>14} {:>15} {:>18}\n", "source", "MB", "peak MB",
               "reply MB", "peak per MB", "check per MB", "compiler per MB");
    const auto mb = [](std::size_t bytes) { return static_cast<double>(bytes) / (1 << 20); };
    for (auto [name, make] : {std::pair{"assignments", &assignments}, std::pair{"mixed", &mixed}}) {
        for (std::size_t size = 1; size <= largest_mb; size *= 2) {
            const std::string source = make(size << 20);
            const Measure whole = command(source, false);
            const Measure check = command(source, true);
            const Measure alone = compiler(source);
            const double source_mb = mb(source.size());
            if (whole.reply_bytes == 0) {
                fmt::print("{:<12} {:>10.2f}   refused {:>65.1f}\n", name, source_mb,
                           mb(alone.peak_bytes) / source_mb);
                continue;
            }
            fmt::print("{:<12} {:>10.2f} {:>12.1f} {:>12.1f} {:>14.1f} {:>15.1f} {:>18.1f}\n", name,
                       source_mb, mb(whole.peak_bytes), mb(whole.reply_bytes),
                       mb(whole.peak_bytes) / source_mb, mb(check.peak_bytes) / source_mb,
                       mb(alone.peak_bytes) / source_mb);
        }
    }
}
