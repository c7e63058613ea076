#pragma once
// Reading a streamed chat answer: bytes are cut into lines at line feeds and each whole line is
// decoded, so a character split between two network chunks arrives intact. Each provider reads
// its own line format and says when the answer has ended.

#include "tandrel_plc_lib/events.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel_plc_lib::commands::ai {

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

class LineSplitter {
  public:
    // Receives each complete line, decoded and trimmed of white space; false stops the feed.
    using LineSink = std::function<bool(std::string_view line)>;

    // Appends a chunk and hands on the lines it completes; bytes after the last line feed wait
    // for the next chunk (and are dropped if none comes).
    void feed(std::string_view chunk, const LineSink& on_line);

  private:
    std::string pending_;
};

// How the answer ended: success, or the failure text that the call answers.
using ChatEnding = std::expected<void, std::string>;

// One line of each provider's stream: emits the events it stands for and returns the ending
// when the line ends the answer.
std::optional<ChatEnding> read_claude_line(std::string_view line, const EventEmitter& events);
std::optional<ChatEnding> read_ollama_line(std::string_view line, const EventEmitter& events);

}  // namespace tandrel_plc_lib::commands::ai
