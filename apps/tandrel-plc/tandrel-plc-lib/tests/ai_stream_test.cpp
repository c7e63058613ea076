// Reading streamed chat answers without a network: line splitting and decoding, each provider's
// line format, the request bodies and the Ollama address.

#include "tandrel_plc_lib/commands/ai_stream.hpp"

#include "tandrel_plc_lib/commands/ai.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <string>
#include <utility>
#include <vector>

using namespace tandrel_plc_lib::commands::ai;
using tandrel_plc_lib::EventEmitter;

namespace {

using Lines = std::vector<std::string>;
using Emitted = std::vector<std::pair<std::string, std::string>>;

// One splitter takes all the chunks, so a line begun in one chunk is completed by a later one.
// Text after the last line feed is not in the result.
Lines split(const std::vector<std::string>& chunks) {
    LineSplitter splitter;
    Lines lines;
    for (const std::string& chunk : chunks) {
        splitter.feed(chunk, [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
    }
    return lines;
}

// The emitter's callback holds `this`, so a Recorder must stay where it was made: a copy would
// still write to the first one's list. Payloads arrive as JSON text, which is why expected strings
// carry their own quotes.
struct Recorder {
    Emitted emitted;
    EventEmitter events{[this](std::string_view name, std::string payload) {
        emitted.emplace_back(std::string(name), std::move(payload));
    }};
};

}  // namespace

TEST(ChatLines, SplitAtLineFeedsAndDecodeWholeLines) {
    // "ö" is C3 B6, "✓" E2 9C 93: split between their bytes they still decode.
    EXPECT_EQ(split({"a\xC3", "\xB6\n\xE2\x9C", "\x93  \r\n", "x\ny"}), (Lines{"aö", "✓", "x"}));
    // Blanks around a line go along with its carriage return, but an empty line is still handed
    // on.
    EXPECT_EQ(split({"  one \r\n\r\n", "two\n"}), (Lines{"one", "", "two"}));
    EXPECT_EQ(split({"no line feed"}), Lines{});
}

TEST(ChatLines, StoppingKeepsTheRestUnread) {
    LineSplitter splitter;
    Lines lines;
    // The callback returns false to stop. "a" itself has been delivered by then; "b" and "c" are
    // not, although they came in the same chunk.
    splitter.feed("a\nb\nc\n", [&](std::string_view line) {
        lines.emplace_back(line);
        return line != "a";
    });
    EXPECT_EQ(lines, Lines{"a"});
}

TEST(ChatLines, InvalidBytesBecomeOneReplacementEach) {
    // Some literals are split before the "b" because it is a hexadecimal digit and would otherwise
    // be read as part of the escape. A valid beginning such as E2 9C counts as one error, while
    // bytes that cannot begin or continue a character are replaced one by one: ED A0 80 gives
    // three.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"\xC3\xB6\xE2\x9C\x93\xF0\x9F\x98\x80", "ö✓😀"},
        {"a\xFF"
         "b",
         "a\uFFFDb"},
        {"\xE2\x9C"
         "b",
         "\uFFFDb"},                             // a sequence cut short is one replacement
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xE2\x9C", "\uFFFD"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(to_valid_utf8(bytes), text) << bytes;
}

// The result has two layers. An empty optional means that the next line should be read; a filled
// one ends the answer, holding either success or the error text.
TEST(ChatLines, ClaudeLinesEmitDeltasAndEndAtStopOrError) {
    Recorder r;
    const std::string delta = R"(data: {"type":"content_block_delta","delta":{"text":"Hi"}})";
    EXPECT_FALSE(read_claude_line("event: content_block_delta", r.events));
    EXPECT_FALSE(read_claude_line(delta, r.events));
    EXPECT_FALSE(
        read_claude_line(R"(data:{"type":"content_block_delta","delta":{"text":"x"}})", r.events));
    EXPECT_FALSE(read_claude_line("data: [DONE]", r.events));
    EXPECT_FALSE(read_claude_line(R"(data: {"type":"content_block_delta","delta":{}})", r.events));
    EXPECT_FALSE(read_claude_line(R"(data: {"type":"ping"})", r.events));
    // A type that is not a string is passed over like an unknown one and does not fail the answer.
    EXPECT_FALSE(read_claude_line(R"(data: {"type":5})", r.events));
    EXPECT_FALSE(read_claude_line("data:", r.events));
    auto stop = read_claude_line(R"(data: {"type":"message_stop"})", r.events);
    ASSERT_TRUE(stop.has_value());
    EXPECT_TRUE(stop->has_value());
    auto error =
        read_claude_line(R"(data: {"type":"error","error":{"message":"Overloaded"}})", r.events);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->error(), "Overloaded");
    // One chunk comes from the single well-formed delta, and one done event each from the stop and
    // the error, since both end an answer.
    EXPECT_EQ(r.emitted,
              (Emitted{{"ai-chunk", "\"Hi\""}, {"ai-done", "null"}, {"ai-done", "null"}}));
}

TEST(ChatLines, OllamaLinesEmitContentThenDone) {
    Recorder r;
    EXPECT_FALSE(read_ollama_line(R"({"message":{"content":"a"},"done":false})", r.events));
    EXPECT_FALSE(read_ollama_line(R"({"message":{"content":""},"done":false})", r.events));
    // Only the boolean true ends the answer. The string "true" does not, yet the content of that
    // line is still emitted.
    EXPECT_FALSE(read_ollama_line(R"({"message":{"content":"b"},"done":"true"})", r.events));
    // The lines here are bare JSON, so one with the "data: " prefix is unreadable and is skipped
    // in spite of its done field.
    EXPECT_FALSE(read_ollama_line(R"(data: {"done":true})", r.events));
    EXPECT_FALSE(read_ollama_line("", r.events));
    auto end = read_ollama_line(R"({"message":{"content":"c"},"done":true})", r.events);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->has_value());
    EXPECT_EQ(r.emitted, (Emitted{{"ai-chunk", "\"a\""},
                                  {"ai-chunk", "\"b\""},
                                  {"ai-chunk", "\"c\""},
                                  {"ai-done", "null"}}));
}

TEST(ChatRequests, ClaudeBodyTakesTheLastSystemTurnApart) {
    // Of the two system turns the later one wins and "first" is dropped altogether. "System"
    // differs in case and stays in the list.
    const std::vector<ChatMessage> messages{
        {"system", "first"}, {"user", "hi"}, {"system", "second"}, {"System", "kept"}};
    EXPECT_EQ(
        json_io::write_compact(claude_request_body(messages, "m")),
        R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"},)"
        R"({"content":"kept","role":"System"}],"model":"m","stream":true,"system":"second"})");
    // Without a system turn the "system" key is left out, not sent as null or empty.
    EXPECT_EQ(json_io::write_compact(claude_request_body({{"user", "hi"}}, "m")),
              R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"m",)"
              R"("stream":true})");
    EXPECT_EQ(json_io::write_compact(ollama_request_body({}, "m")),
              R"({"messages":[],"model":"m","stream":true})");
}

TEST(ChatRequests, ChatMessageReadsBothForms) {
    auto read = [](std::string_view text) {
        return json_io::read<std::vector<ChatMessage>>(*json_io::parse(text));
    };
    // Both forms may stand in one list, and a field the message does not know, here "name", is
    // ignored.
    EXPECT_EQ(*read(R"([{"role":"user","content":"a","name":"x"},["assistant","b"]])"),
              (std::vector<ChatMessage>{{"user", "a"}, {"assistant", "b"}}));
    EXPECT_EQ(read(R"([{"content":"a"}])").error(), "missing field `role`");
    EXPECT_EQ(read(R"([["user"]])").error(),
              "invalid length 1, expected struct ChatMessage with 2 elements");
    EXPECT_EQ(read(R"([5])").error(), "invalid type: integer `5`, expected struct ChatMessage");
}

TEST(ChatRequests, OllamaUrlKeepsTheEndpointOrRefusesIt) {
    const std::pair<std::string_view, std::string_view> accepted[] = {
        {"localhost:11434", "http://localhost:11434/api/chat"},
        {"localhost:11434/", "http://localhost:11434/api/chat"},
        {"10.0.0.5:11434///", "http://10.0.0.5:11434/api/chat"},
        {"ollama.local", "http://ollama.local/api/chat"},
        {"[::1]:11434", "http://[::1]:11434/api/chat"},
    };
    // A missing port stays missing, and the brackets of an IPv6 address are kept in the URL.
    for (const auto& [endpoint, url] : accepted) EXPECT_EQ(ollama_chat_url(endpoint), url);
    // A bracket must be closed and must not be empty, a port needs digits within range, and a
    // second colon outside brackets is refused.
    for (std::string_view endpoint : {"http://localhost:11434", "localhost:11434/api", "a@b",
                                      "[::1", "[]:1", "h:", "h:123456", "h:-1", "h:1:2", "h h"}) {
        EXPECT_FALSE(ollama_chat_url(endpoint).has_value()) << endpoint;
    }
}

TEST(ChatRequests, ProductLimitsAndStatusPhrases) {
    // Pins the defaults of the shared HTTP client, so that changing them there is noticed here: 10
    // seconds to connect and 120 for the whole exchange.
    EXPECT_EQ(http_client::HttpLimits{}.connect, std::chrono::seconds(10));
    EXPECT_EQ(http_client::HttpLimits{}.total, std::chrono::seconds(120));
    EXPECT_TRUE(build_http_client().has_value());
    EXPECT_EQ(http_client::status_line(401), "401 Unauthorized");
    EXPECT_EQ(http_client::status_line(529), "529 <unknown status code>");
}
