// The chat commands through the real transport, against loopback peers that replay the
// providers' documented streams: the events' order and texts, the replies, and the requests.

#include "backend_fixture.hpp"

#include <http_client/http_client.hpp>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <tandrel_log/log.hpp>
#include <test_support/loopback.hpp>
#include <test_support/process_memory.hpp>
#include <test_support/scripted_http_server.hpp>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using tandrel_test::BackendTest;
using tandrel_test::Event;
using tandrel_test::Reply;
using test_support::complete_response;
using test_support::LoopbackSocket;
using test_support::ScriptedHttpServer;
using test_support::streamed_head;

namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

using Events = std::vector<std::pair<std::string, json_io::Value>>;

// Reduces the events that came before the reply to name and payload, so that a test can compare
// order and content in one step.
Events events_of(const Reply& reply) {
    Events out;
    for (const Event& e : reply.events_before) out.emplace_back(e.name, e.payload);
    return out;
}

std::pair<std::string, json_io::Value> chunk(std::string_view text) {
    return {"ai-chunk", json_io::Value(text)};
}
// The payload is JSON null; the event itself is the signal.
const std::pair<std::string, json_io::Value> done{"ai-done", nullptr};

// Mixes the cases the request bodies must tell apart: a real system turn, a role "System" whose
// capital makes it an ordinary turn, and a turn written as a pair instead of an object.
constexpr std::string_view conversation =
    R"([{"role":"system","content":"You write Structured Text."},)"
    R"({"role":"user","content":"Count up"},)"
    R"({"role":"assistant","content":"Which counter?"},)"
    R"({"role":"System","content":"not special"},)"
    R"(["user","CTU please"]])";

// The empty line at the end closes the event, as server-sent events require.
std::string sse(std::string_view event, std::string_view data) {
    return fmt::format("event: {}\ndata: {}\n\n", event, data);
}

// The text goes into the JSON as it stands, so it must hold nothing that needs escaping, such as a
// quote or a line feed. The doubled braces are fmt's way to write a literal one.
std::string text_delta(std::string_view text) {
    return sse("content_block_delta",
               fmt::format(R"({{"type":"content_block_delta","index":0,)"
                           R"("delta":{{"type":"text_delta","text":"{}"}}}})",
                           text));
}

const std::string message_start =
    sse("message_start",
        R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant",)"
        R"("content":[],"model":"claude-test","stop_reason":null,"stop_sequence":null,)"
        R"("usage":{"input_tokens":25,"output_tokens":1}}})");
const std::string block_start =
    sse("content_block_start",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
const std::string ping = sse("ping", R"({"type": "ping"})");
const std::string block_stop =
    sse("content_block_stop", R"({"type":"content_block_stop","index":0})");
const std::string message_delta =
    sse("message_delta",
        R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},)"
        R"("usage":{"output_tokens":15}})");
const std::string message_stop = sse("message_stop", R"({"type":"message_stop"})");

// fmt writes the bool as true or false, which is also its JSON form. The line feed matters: it is
// what completes a line for the reader.
std::string ollama_line(std::string_view content, bool finished) {
    return fmt::format(R"({{"model":"llama3.2","created_at":"2026-08-04T08:52:19.385406455-07:00",)"
                       R"("message":{{"role":"assistant","content":"{}"}},"done":{}}})"
                       "\n",
                       content, finished);
}

// Splits `text` at the given byte offsets.
std::vector<std::string> split_at(const std::string& text, std::vector<std::size_t> offsets) {
    // The offsets must ascend and lie within the text, since each piece is measured from the
    // previous cut. For example "abcd" cut at 1 and 3 gives "a", "bc" and "d".
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at : offsets) {
        pieces.push_back(text.substr(from, at - from));
        from = at;
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

// The offset inside the first occurrence of `character`, after its first byte.
std::size_t inside(const std::string& text, std::string_view character) {
    // The character must occur in the text: with npos the sum would wrap round to 0 and the cut
    // would fall at the start.
    return text.find(character) + 1;
}

// Returns the whole line without its line break, or "<missing>". The name is matched with its
// case, and the leading line break in the pattern keeps it from matching inside the request line
// or another header's value.
std::string header_line(const std::string& head, std::string_view name) {
    std::size_t at = head.find(fmt::format("\r\n{}:", name));
    if (at == std::string::npos) return "<missing>";
    // The search starts after the line break just matched; from `at` itself it would find that one
    // again and the line would come out empty.
    std::size_t end = head.find("\r\n", at + 2);
    return head.substr(at + 2, end - at - 2);
}

}  // namespace

class ChatCommands : public BackendTest {
  protected:
    // The proxy exceptions are set before the backend starts, so that a proxy configured on the
    // machine does not come between the commands and the loopback servers. Both spellings are set
    // because HTTP clients differ in which they read.
    void SetUp() override {
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        ::setenv("no_proxy", "127.0.0.1", 1);
        BackendTest::SetUp();
    }

    // The base URL is passed through the environment on each call, while the backend is already
    // running. Tests that use several servers in turn therefore rely on the command reading the
    // variable anew for each request.
    Reply claude(const ScriptedHttpServer& server, std::string_view api_key = "sk-test-key") {
        ::setenv("TANDREL_ANTHROPIC_BASE_URL", server.base_url().c_str(), 1);
        json_io::Value args = json_io::Value::object();
        args.insert("messages", json(conversation));
        args.insert("apiKey", api_key);
        args.insert("model", "claude-test");
        return page->call("chat_claude_stream", args);
    }

    Reply ollama(std::string_view endpoint) {
        json_io::Value args = json_io::Value::object();
        args.insert("messages", json(conversation));
        args.insert("endpoint", endpoint);
        args.insert("model", "llama3.2");
        return page->call("chat_ollama_stream", args);
    }

    // The two slashes at the end are deliberate: the command has to drop them, or the path would
    // not be the "/api/chat" that the stream test expects.
    Reply ollama(const ScriptedHttpServer& server) {
        return ollama(fmt::format("127.0.0.1:{}//", server.port()));
    }
};

TEST_F(ChatCommands, ClaudeStreamSplitMidCharacterArrivesWhole) {
    // The text after message_stop must not show up in the events, which proves that reading ends
    // at the stop and not at the end of the body.
    std::string body = message_start + block_start + ping + text_delta("Hello") +
                       text_delta(" wörld ✓") + block_stop + message_delta + message_stop +
                       text_delta("never read");
    std::string whole = streamed_head("200 OK", "text/event-stream") + body;
    // "ö" has two bytes and "✓" three, so the cuts fall inside "ö", then after the first and after
    // the second byte of "✓", and last within an event name. The offsets count from the start of
    // the response head, because the head is part of the text being split.
    auto pieces = split_at(whole, {inside(whole, "ö"), inside(whole, "✓"), inside(whole, "✓") + 1,
                                   whole.find("content_block_stop") + 3});
    ScriptedHttpServer server(pieces);

    auto reply = claude(server);
    ASSERT_TRUE(reply.ok) << reply.error();
    // A successful call answers null; the text itself travels only in the events.
    EXPECT_EQ(reply.value, json_io::Value(nullptr));
    EXPECT_EQ(events_of(reply), (Events{chunk("Hello"), chunk(" wörld ✓"), done}));

    auto request = server.request();
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->head.starts_with("POST /v1/messages HTTP/1.1\r\n")) << request->head;
    EXPECT_EQ(header_line(request->head, "x-api-key"), "x-api-key: sk-test-key");
    EXPECT_EQ(header_line(request->head, "anthropic-version"), "anthropic-version: 2023-06-01");
    EXPECT_EQ(header_line(request->head, "content-type"), "content-type: application/json");
    // The system turn leaves the list and becomes the "system" field, the pair becomes an object,
    // and "System" stays an ordinary turn. The keys are in alphabetical order, so this comparison
    // of whole texts also depends on how the JSON is written.
    EXPECT_EQ(
        request->body,
        R"({"max_tokens":4096,"messages":[{"content":"Count up","role":"user"},)"
        R"({"content":"Which counter?","role":"assistant"},)"
        R"({"content":"not special","role":"System"},{"content":"CTU please","role":"user"}],)"
        R"("model":"claude-test","stream":true,"system":"You write Structured Text."})");
}

TEST_F(ChatCommands, ClaudeLinesEndingInCarriageReturnAndUnknownLinesAreHandled) {
    std::string body = "event: content_block_delta\r\ndata: " +
                       std::string(R"({"type":"content_block_delta","delta":{"text":"Hi"}})") +
                       "\r\n\r\n"
                       "data:{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"no blank\"}}\n"
                       "data: not json\n"
                       ": a comment line\n"
                       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"\"}}\n"
                       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":5}}\n"
                       "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"tail\"}}";
    ScriptedHttpServer server({streamed_head("200 OK", "text/event-stream") + body});

    // The body ends without "message_stop" and its last line has no line feed.
    auto reply = claude(server);
    ASSERT_TRUE(reply.ok) << reply.error();
    // "Hi" comes from the line with a carriage return. "no blank" is passed over because a space
    // must follow "data:", and the number 5 because the text must be a string. An empty string
    // still makes an event, the unfinished last line is dropped, and the end of the body still
    // brings the done event.
    EXPECT_EQ(events_of(reply), (Events{chunk("Hi"), chunk(""), done}));
}

// Each stream sends one piece of text before the error, so the test also shows that text already
// emitted stands. An error without a message, or without an error object at all, falls back to
// "Unknown error".
TEST_F(ChatCommands, ClaudeErrorEventEndsTheAnswerWithItsMessage) {
    struct Case {
        std::string error_event;
        std::string reply;
    };
    const Case cases[] = {
        {R"({"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})",
         "Overloaded"},
        {R"({"type": "error", "error": {"type": "api_error"}})", "Unknown error"},
        {R"({"type": "error"})", "Unknown error"},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server({streamed_head("200 OK", "text/event-stream") + message_start +
                                   text_delta("Par") + sse("error", c.error_event) +
                                   text_delta("never read")});
        auto reply = claude(server);
        ASSERT_FALSE(reply.ok) << c.error_event;
        EXPECT_EQ(reply.error(), c.reply);
        // The done event is sent although the call fails, so a page waiting for it is released in
        // both cases.
        EXPECT_EQ(events_of(reply), (Events{chunk("Par"), done}));
    }
}

TEST_F(ChatCommands, StatusOutsideSuccessFailsWithItsReasonAndBody) {
    struct Case {
        std::string status;
        std::string reply;
    };
    const std::string body =
        R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    // The phrase in the error is looked up from the number and not copied from the response: 529
    // is not a registered status, so the server's "Overloaded" does not appear.
    const Case cases[] = {
        {"401 Unauthorized", "Claude API error 401 Unauthorized: " + body},
        {"529 Overloaded", "Claude API error 529 <unknown status code>: " + body},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server({complete_response(c.status, body)});
        auto reply = claude(server);
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.error(), c.reply);
        // A failed status ends the call before any stream is read, so not even the done event is
        // sent.
        EXPECT_TRUE(reply.events_before.empty());
    }
}

// An error body is quoted by its start alone, its control bytes shown as escapes: a body of NULs
// neither makes a huge error text nor hides in it.
TEST_F(ChatCommands, ErrorBodiesAreQuotedByTheirStartWithControlBytesEscaped) {
    // Each NUL is shown as two characters, a backslash and a zero. The 200 are counted before
    // escaping, so the quoted text here is 400 characters long.
    std::string shown_nuls;
    for (int i = 0; i < 200; ++i) shown_nuls += "\\0";
    // The first body is cut and gets an ellipsis; the second is shorter than the bound and is
    // quoted whole, with CR, LF and ESC each written as an escape.
    const std::pair<std::string, std::string> cases[] = {
        {std::string(100000, '\0'), shown_nuls + "…"},
        {"line one\r\nline two\x1b[31m", "line one\\r\\nline two\\u{1b}[31m"},
    };
    for (const auto& [body, shown] : cases) {
        ScriptedHttpServer server({complete_response("502 Bad Gateway", body)});
        auto reply = claude(server);
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.error(), "Claude API error 502 Bad Gateway: " + shown);
    }
}

TEST_F(ChatCommands, ClaudeKeyWithControlCharactersIsRefusedUnsentAndUnshown) {
    // Has to exist before the call, so that the records the call writes are among those searched
    // below.
    tandrel_log::CapturingSink log;
    ScriptedHttpServer server({complete_response("200 OK", "")});
    // A line break inside a header value would end that header and begin another. The command must
    // therefore refuse the key before it connects, and neither the reply nor the log may repeat
    // it.
    const std::string key = "sk-secret\r\nX-Injected: 1";
    auto reply = claude(server, key);
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), "Claude API request failed: the API key contains a control character");
    EXPECT_TRUE(reply.events_before.empty());
    EXPECT_FALSE(server.was_contacted());
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.message.find("sk-secret"), std::string::npos) << record.message;
    }

    // An empty key still goes out, as an empty header the service then refuses.
    ScriptedHttpServer refusing({complete_response("401 Unauthorized", "no key")});
    reply = claude(refusing, "");
    EXPECT_EQ(reply.error(), "Claude API error 401 Unauthorized: no key");
    EXPECT_EQ(header_line(refusing.request()->head, "x-api-key"), "x-api-key:");
}

TEST_F(ChatCommands, UnreachableProviderFailsTheRequestWithoutEvents) {
    // Nothing answers on this port, so the calls fail before there is a status or a body. That
    // gives the "request failed" wording, as opposed to "API error" with a status or "Stream
    // error" in mid-answer.
    LoopbackSocket refusing(LoopbackSocket::Mode::refusing);
    ::setenv("TANDREL_ANTHROPIC_BASE_URL",
             fmt::format("http://127.0.0.1:{}", refusing.port()).c_str(), 1);
    json_io::Value args = json(R"({"messages":[],"apiKey":"sk-test","model":"m"})");
    auto reply = page->call("chat_claude_stream", args);
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("Claude API request failed: ")) << reply.error();
    // The error text is built from the transport's failure and must not carry the key that was in
    // the arguments.
    EXPECT_EQ(reply.error().find("sk-test"), std::string::npos);
    EXPECT_TRUE(reply.events_before.empty());

    reply = ollama(fmt::format("127.0.0.1:{}", refusing.port()));
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("Ollama API request failed: ")) << reply.error();
    EXPECT_TRUE(reply.events_before.empty());
}

// The limit covers the whole exchange, so a peer that keeps the connection open without sending is
// cut off. Where the stall falls decides the wording: after the head it is a stream error, before
// the head a failed request.
TEST_F(ChatCommands, StalledAnswerEndsAtTheTotalTimeOut) {
    ::setenv("TANDREL_AI_TOTAL_TIMEOUT_MS", "800", 1);
    ScriptedHttpServer streaming(
        {streamed_head("200 OK", "text/event-stream") + message_start + text_delta("Slow")},
        ScriptedHttpServer::After::Stall);
    auto reply = claude(streaming);
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("Stream error: ")) << reply.error();
    // Unlike an error event from the provider, a time-out brings no done event; the failed reply
    // alone tells the page that the answer is over.
    EXPECT_EQ(events_of(reply), (Events{chunk("Slow")}));

    // With no pieces to send, the server never delivers a response head.
    ScriptedHttpServer silent({}, ScriptedHttpServer::After::Stall);
    reply = claude(silent);
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("Claude API request failed: ")) << reply.error();
    EXPECT_TRUE(reply.events_before.empty());

    ScriptedHttpServer ollama_streaming(
        {streamed_head("200 OK", "application/x-ndjson") + ollama_line("Slow", false)},
        ScriptedHttpServer::After::Stall);
    reply = ollama(ollama_streaming);
    ASSERT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error().starts_with("Stream error: ")) << reply.error();
    EXPECT_EQ(events_of(reply), (Events{chunk("Slow")}));
}

// An answer without end (one endless line here) or an error body without end is read only up to
// a bound, and the call then ends.
TEST_F(ChatCommands, EndlessBodiesAreReadOnlyUpToABound) {
    // The chunk size is written in hexadecimal: 4000 is 0x4000, or 16384 bytes, and must match the
    // string's length or the framing breaks. No chunk of size 0 is ever sent, so the body has no
    // end.
    const std::string endless_chunk = fmt::format("4000\r\n{}\r\n", std::string(0x4000, 'x'));
    struct Case {
        std::string status;
        std::string error;
    };
    // The bound of 16777216 bytes is reached after 1024 of these chunks. As they hold no line
    // feed, no line is ever completed and no event is sent. The error body is quoted by its first
    // 200 characters.
    const Case cases[] = {
        {"200 OK", "Stream error: the response body is larger than 16777216 bytes"},
        {"500 Internal Server Error",
         "Claude API error 500 Internal Server Error: " + std::string(200, 'x') + "…"},
    };
    for (const Case& c : cases) {
        // The head is a piece of its own because only the last piece is repeated.
        ScriptedHttpServer server(
            {fmt::format("HTTP/1.1 {}\r\nTransfer-Encoding: chunked\r\n\r\n", c.status),
             endless_chunk},
            ScriptedHttpServer::After::RepeatLast);
        auto reply = claude(server);
        ASSERT_FALSE(reply.ok) << c.status;
        EXPECT_EQ(reply.error(), c.error) << c.status;
        EXPECT_TRUE(reply.events_before.empty());
    }
    // The bound is 1 GiB. The peak belongs to the whole process, so whatever ran before in it
    // counts as well.
    EXPECT_LT(test_support::peak_resident_bytes(), std::size_t{1} << 30);
}

TEST_F(ChatCommands, OllamaStreamSplitMidCharacterArrivesWhole) {
    // The line that is not JSON and the empty one after it are skipped. The finishing line has
    // empty content and so adds no chunk, and the line after it must stay unread.
    std::string whole = streamed_head("200 OK", "application/x-ndjson") +
                        ollama_line("The", false) + ollama_line(" sky ☀", false) + "not json\n\n" +
                        ollama_line("", true) + ollama_line("never read", false);
    // "☀" has three bytes; the cuts leave one in each piece.
    ScriptedHttpServer server(split_at(whole, {inside(whole, "☀"), inside(whole, "☀") + 1}));

    auto reply = ollama(server);
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(reply.value, json_io::Value(nullptr));
    EXPECT_EQ(events_of(reply), (Events{chunk("The"), chunk(" sky ☀"), done}));

    auto request = server.request();
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->head.starts_with("POST /api/chat HTTP/1.1\r\n")) << request->head;
    EXPECT_EQ(header_line(request->head, "content-type"), "content-type: application/json");
    // Unlike the Claude body, the system turn stays in the list and there is no "max_tokens". The
    // pair still becomes an object.
    EXPECT_EQ(
        request->body,
        R"({"messages":[{"content":"You write Structured Text.","role":"system"},)"
        R"({"content":"Count up","role":"user"},)"
        R"({"content":"Which counter?","role":"assistant"},)"
        R"({"content":"not special","role":"System"},{"content":"CTU please","role":"user"}],)"
        R"("model":"llama3.2","stream":true})");
}

// The finishing line may carry text of its own, here "B", which must be emitted before the done
// event or the page would lose the end of the answer.
TEST_F(ChatCommands, OllamaLastLineTextComesBeforeDoneAndABodyEndEndsTheAnswer) {
    ScriptedHttpServer finishing({streamed_head("200 OK", "application/x-ndjson") +
                                  ollama_line("A", false) + ollama_line("B", true)});
    auto reply = ollama(finishing);
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(events_of(reply), (Events{chunk("A"), chunk("B"), done}));

    // No line says done here, so the end of the body finishes the answer. The blank line and the
    // empty content give no chunk, whereas an empty Claude delta does.
    ScriptedHttpServer ending({streamed_head("200 OK", "application/x-ndjson") +
                               ollama_line("A", false) + "\r\n" + ollama_line("", false)});
    reply = ollama(ending);
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(events_of(reply), (Events{chunk("A"), done}));

    // The quotes and backslashes of the body come back unchanged, as only control bytes are
    // escaped.
    ScriptedHttpServer missing({complete_response(
        "404 Not Found", R"({"error":"model \"llama3.2\" not found, try pulling it first"})")});
    reply = ollama(missing);
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(
        reply.error(),
        R"(Ollama API error 404 Not Found: {"error":"model \"llama3.2\" not found, try pulling it first"})");
    EXPECT_TRUE(reply.events_before.empty());
}

TEST_F(ChatCommands, OllamaEndpointMustBeAHostWithAnOptionalPort) {
    // Each endpoint breaks the rule in its own way: a scheme, a path, a user name, a port above
    // 65535, a colon without a port, no host, a space, a query or a fragment. Slashes at the end
    // are accepted only after a host.
    for (std::string_view endpoint :
         {"http://127.0.0.1:11434", "127.0.0.1:11434/api", "user@127.0.0.1", "127.0.0.1:99999",
          "127.0.0.1:", "", "/", "host name", "127.0.0.1:11434?x=1", "127.0.0.1#frag"}) {
        auto reply = ollama(endpoint);
        ASSERT_FALSE(reply.ok) << endpoint;
        EXPECT_EQ(reply.error(),
                  "Ollama API request failed: the endpoint must be a host name or address with "
                  "an optional port, such as localhost:11434")
            << endpoint;
        EXPECT_TRUE(reply.events_before.empty());
    }
}

// Neither call is given a server, so an error that names the argument shows that the command
// stopped while reading its arguments. A field missing inside a turn is reported under `messages`,
// a missing argument under its own name.
TEST_F(ChatCommands, ArgumentsAreReadBeforeAnythingIsSent) {
    auto reply = page->call("chat_claude_stream",
                            json(R"({"messages":[{"role":"user"}],"apiKey":"k","model":"m"})"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `messages` for command `chat_claude_stream`: missing field `content`");
    reply = page->call("chat_ollama_stream", json(R"({"messages":[],"model":"m"})"));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `endpoint` for command `chat_ollama_stream`: command "
              "chat_ollama_stream missing required key endpoint");
}
