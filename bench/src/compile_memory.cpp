// Peak memory of the compile_source command per MB of source, from the arguments as the page
// sends them to the reply as the page receives it. Each compile runs in a child process of its
// own, so that the peak resident set (VmHWM) it reports belongs to that compile alone.
//
//   tandrel_compile_memory [largest size in MB, default 4; sizes above the limit show as refused]

#include "generated_source.hpp"
#include "tandrel_plc_lib/dispatcher.hpp"
#include "tandrel_plc_lib/events.hpp"
#include "tandrel_plc_lib/ipc.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <fmt/format.h>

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
    std::size_t source_bytes = 0;
    std::size_t peak_bytes = 0;   // growth of the peak resident set over the source alone
    std::size_t reply_bytes = 0;  // 0 when the compile did not answer
};

Measure measure(const std::string& source) {
    int channel[2];
    if (::pipe(channel) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        json_io::Value args = json_io::Value::object();
        args.insert("source", source);
        args.insert("fileName", "main.st");
        auto state = tandrel_plc_lib::state::make_app_state();
        const std::size_t before = peak_resident_bytes();
        auto result = tandrel_plc_lib::dispatch("compile_source", args, state, {});
        const std::string reply = result ? tandrel_plc_lib::ok_reply(1u, *result)
                                         : tandrel_plc_lib::err_reply(1u, result.error());
        Measure out{source.size(), peak_resident_bytes() - before,
                    result ? reply.size() : std::size_t{0}};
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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t largest_mb = argc > 1 ? std::stoul(argv[1]) : 4;
    fmt::print("{:<12} {:>10} {:>12} {:>12} {:>14}\n", "source", "MB", "peak MB", "reply MB",
               "peak per MB");
    for (auto [name, make] : {std::pair{"assignments", &assignments}, std::pair{"mixed", &mixed}}) {
        for (std::size_t mb = 1; mb <= largest_mb; mb *= 2) {
            const Measure m = measure(make(mb << 20));
            if (m.reply_bytes == 0) {
                fmt::print("{:<12} {:>10.2f}   refused\n", name,
                           static_cast<double>(m.source_bytes) / (1 << 20));
                continue;
            }
            const double source_mb = static_cast<double>(m.source_bytes) / (1 << 20);
            const double peak_mb = static_cast<double>(m.peak_bytes) / (1 << 20);
            fmt::print("{:<12} {:>10.2f} {:>12.1f} {:>12.1f} {:>14.1f}\n", name, source_mb, peak_mb,
                       static_cast<double>(m.reply_bytes) / (1 << 20), peak_mb / source_mb);
        }
    }
}
