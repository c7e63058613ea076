#pragma once
// Leveled logging facade. Until a sink is installed every record is discarded, and the
// formatting work is skipped as well.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel_log {

enum class Level { Debug, Info, Warn, Error };

std::string_view level_name(Level level);

struct Record {
    Level level;
    std::string target;  // the component that wrote it, e.g. "zq_mqtt"
    std::string message;
};

using Sink = std::function<void(const Record&)>;

// Installs the process-wide sink; an empty sink restores the default of discarding records.
void set_sink(Sink sink);
bool has_sink();
void write(Level level, std::string_view target, std::string message);

template <typename... Args>
void log(Level level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    if (!has_sink()) return;
    write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Debug, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Info, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Warn, target, f, std::forward<Args>(a)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... a) {
    log(Level::Error, target, f, std::forward<Args>(a)...);
}

// Collects records while it lives; tests use it to see what a component logged.
class CapturingSink {
  public:
    CapturingSink();
    ~CapturingSink();
    CapturingSink(const CapturingSink&) = delete;
    CapturingSink& operator=(const CapturingSink&) = delete;

    std::vector<Record> records() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tandrel_log
