/*
 * Turns the raw bytes of a streamed chat reply into events. Bytes are gathered until a line is
 * complete, made valid UTF-8, trimmed and passed to a reader for the provider's format. A reader
 * emits text pieces as they come and says whether the line ended the answer; lines it cannot parse
 * or does not know are skipped, so that they do not break the stream.
 */
#include "tandrel_plc_lib/commands/ai_stream.hpp"

#include <json_io/parse.hpp>

namespace tandrel_plc_lib::commands::ai {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Bytes that must follow a lead byte, with the range its first continuation byte may take.
struct LeadByte {
    std::size_t continuations;
    unsigned char first_low = 0x80;
    unsigned char first_high = 0xBF;
};

// Gives nullopt for bytes that cannot start a multi-byte character: continuation bytes 0x80 to
// 0xBF, 0xC0 and 0xC1, which would only give overlong forms, and 0xF5 upwards. The raised lower
// limits for 0xE0 and 0xF0 also shut out overlong forms.
std::optional<LeadByte> lead_byte(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return LeadByte{1};
    if (b == 0xE0) return LeadByte{2, 0xA0};
    // Has to stand before the general three-byte range below, which includes 0xED.
    if (b == 0xED) return LeadByte{2, 0x80, 0x9F};  // no surrogates
    if (b >= 0xE1 && b <= 0xEF) return LeadByte{2};
    if (b == 0xF0) return LeadByte{3, 0x90};
    if (b >= 0xF1 && b <= 0xF3) return LeadByte{3};
    if (b == 0xF4) return LeadByte{3, 0x80, 0x8F};  // up to U+10FFFF
    return std::nullopt;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Accepts a null object, so that the result of a find() can be passed straight in: a missing
// parent, a missing key and a value that is no string all give null.
const json_io::Value* string_member(const json_io::Value* object, std::string_view key) {
    const json_io::Value* member = object ? object->find(key) : nullptr;
    return member && member->is_string() ? member : nullptr;
}

void emit_chunk(const EventEmitter& events, const std::string& text) {
    events.emit("ai-chunk", json_io::Value(text));
}

void emit_done(const EventEmitter& events) {
    events.emit("ai-done", nullptr);
}

}  // namespace

// Each maximal invalid subpart stands for one U+FFFD, as the usual lenient decoders do.
std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        std::optional<LeadByte> lead = lead_byte(b);
        if (!lead) {
            out.append(replacement);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        std::size_t matched = 0;
        // For E2 82 41 the loop matches 82 and stops at 41, so the first two bytes become one
        // U+FFFD and 41 is read afresh as "A". For E0 80 nothing matches, as the first
        // continuation must be at least A0, and each byte gets its own U+FFFD.
        for (; matched < lead->continuations && end < bytes.size(); ++matched, ++end) {
            auto c = static_cast<unsigned char>(bytes[end]);
            unsigned char low = matched == 0 ? lead->first_low : 0x80;
            unsigned char high = matched == 0 ? lead->first_high : 0xBF;
            if (c < low || c > high) break;
        }
        if (matched == lead->continuations) {
            out.append(bytes.substr(i, end - i));
        } else {
            out.append(replacement);
        }
        // The byte that broke the sequence is not skipped, as it may start a character itself.
        // `end` is at least i + 1, so the loop moves on each time.
        i = end;
    }
    return out;
}

// After "ab\ncd" the sink gets "ab" and "cd" stays pending; a following "e\n" completes "cde".
// Decoding whole lines rather than chunks keeps a character split between two chunks intact. The
// view given to the sink is valid only during that call.
void LineSplitter::feed(std::string_view chunk, const LineSink& on_line) {
    pending_.append(chunk);
    std::size_t start = 0;
    for (std::size_t feed = pending_.find('\n'); feed != std::string::npos;
         feed = pending_.find('\n', start)) {
        std::string line = to_valid_utf8(std::string_view(pending_).substr(start, feed - start));
        // Moved on before the sink is called, so a line that stops the loop is still erased below
        // while the ones after it stay pending.
        start = feed + 1;
        if (!on_line(trim(line))) break;
    }
    pending_.erase(0, start);
}

// Server-sent events: only "data: " lines carry JSON; the event type is read from the JSON.
std::optional<ChatEnding> read_claude_line(std::string_view line, const EventEmitter& events) {
    constexpr std::string_view data_prefix = "data: ";
    if (line.size() < 6 || line.starts_with("event:") || !line.starts_with(data_prefix)) {
        return std::nullopt;
    }
    auto parsed = json_io::parse(line.substr(data_prefix.size()));
    if (!parsed) return std::nullopt;
    const json_io::Value* type = string_member(&*parsed, "type");
    if (!type) return std::nullopt;
    if (type->as_string() == "content_block_delta") {
        // A delta without a "text" string emits nothing, and reading goes on.
        if (const json_io::Value* text = string_member(parsed->find("delta"), "text")) {
            emit_chunk(events, text->as_string());
        }
        return std::nullopt;
    }
    if (type->as_string() == "message_stop") {
        emit_done(events);
        return ChatEnding{};
    }
    if (type->as_string() == "error") {
        // An error ends the answer for the listener too, so "ai-done" goes out before the error is
        // returned as the ending.
        emit_done(events);
        const json_io::Value* message = string_member(parsed->find("error"), "message");
        return std::unexpected(message ? message->as_string() : "Unknown error");
    }
    return std::nullopt;
}

// JSON lines: text pieces in `message`.`content`, the end marked by `done`.
std::optional<ChatEnding> read_ollama_line(std::string_view line, const EventEmitter& events) {
    if (line.empty()) return std::nullopt;
    auto parsed = json_io::parse(line);
    if (!parsed) return std::nullopt;
    const json_io::Value* content = string_member(parsed->find("message"), "content");
    // Comes before the "done" test because one line may carry both a last piece of text and the
    // end mark; the text has to be emitted ahead of "ai-done".
    if (content && !content->as_string().empty()) emit_chunk(events, content->as_string());
    const json_io::Value* done = parsed->find("done");
    if (done && done->is_bool() && done->as_bool()) {
        emit_done(events);
        return ChatEnding{};
    }
    return std::nullopt;
}

}  // namespace tandrel_plc_lib::commands::ai
