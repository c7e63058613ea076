/*
 * Sends a chat to Claude or Ollama over HTTP and turns the streamed reply into "ai-chunk" and
 * "ai-done" events. Each command reads its arguments, takes its settings from the environment,
 * builds a client and checks the text that goes into the URL or a header before it posts. Both
 * then share one streaming routine, which cuts the body into lines and hands them to the
 * provider's line reader until that reports an ending. Failures come back as the command's error
 * text.
 */
#include "tandrel_plc_lib/commands/ai.hpp"
#include "tandrel_plc_lib/commands/ai_stream.hpp"

#include <http_client/http_client.hpp>
#include <json_io/shown_text.hpp>
#include <json_io/write.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <tuple>

namespace tandrel_plc_lib::commands::ai {

using http_client::HttpClient;
using http_client::HttpFailure;
using http_client::HttpLimits;
using http_client::HttpRequest;
using http_client::status_line;
namespace {

// Accepts just a whole decimal number above zero: "1500" gives 1500 ms, while "", "0", "15s", "-1"
// or a number too large for unsigned long give nullopt, so the caller keeps its default.
std::optional<std::chrono::milliseconds> milliseconds_from_environment(const char* name) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    std::string_view digits(text);
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(value);
}

bool is_port(std::string_view digits) {
    // The length and digit checks come first so that std::stoul below can neither throw nor
    // overflow; "99999" reaches it and fails the range test.
    if (digits.empty() || digits.size() > 5) return false;
    if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::stoul(std::string(digits)) <= 65535;
}

bool is_host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool is_ipv6_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
           c == '.';
}

// A host name, an IPv4 address or a bracketed IPv6 address, with an optional ":port".
bool is_host_and_port(std::string_view endpoint) {
    // What follows the host: empty, or ":port" with its colon. For "[::1]:8080" the bracket closes
    // at index 4, the address is "::1" and the rest is ":8080".
    std::string_view rest;
    if (endpoint.starts_with('[')) {
        std::size_t close = endpoint.find(']');
        // close == 1 means "[]", an address without any characters.
        if (close == std::string_view::npos || close == 1) return false;
        if (!std::ranges::all_of(endpoint.substr(1, close - 1), is_ipv6_char)) return false;
        rest = endpoint.substr(close + 1);
    } else {
        std::size_t colon = endpoint.find(':');
        std::string_view host = endpoint.substr(0, colon);
        if (host.empty() || !std::ranges::all_of(host, is_host_name_char)) return false;
        // Keeping the colon lets line "host:" fail below, since an empty port is refused, while a
        // bare "host" leaves the rest empty and passes.
        rest = colon == std::string_view::npos ? std::string_view() : endpoint.substr(colon);
    }
    return rest.empty() || (rest.starts_with(':') && is_port(rest.substr(1)));
}

// A header value ends at a control character; letting one through would let the key add
// headers of its own.
bool is_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and compare below 0x20, so
        // non-ASCII text would be refused.
        auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

using LineReader = std::optional<ChatEnding> (*)(std::string_view, const EventEmitter&);

// Pairs the provider's name with its line reader. The reader answers nullopt to go on, a
// ChatEnding holding a value for a normal end, and one holding an error for a failure reported
// inside the stream.
struct Provider {
    std::string_view name;  // "Claude" or "Ollama", as the failure texts begin
    LineReader read_line;
};

constexpr Provider claude{"Claude", &read_claude_line};
constexpr Provider ollama{"Ollama", &read_ollama_line};

std::string request_failed(const Provider& provider, std::string_view reason) {
    return fmt::format("{} API request failed: {}", provider.name, reason);
}

// Sends the request and turns the streamed answer into events. A body that ends without an end
// mark still ends the answer.
CommandResult stream_answer(const Provider& provider, HttpClient& client,
                            const HttpRequest& request, const EventEmitter& events) {
    LineSplitter lines;
    std::optional<ChatEnding> ending;
    // Both callbacks return false once an ending is known: the inner one stops further lines of
    // the same chunk from being read, the outer one asks the client for no more data. `lines`
    // lives outside the callback because a line may be spread over several chunks.
    auto outcome = client.post(request, [&](std::string_view chunk) {
        lines.feed(chunk, [&](std::string_view line) {
            ending = provider.read_line(line, events);
            return !ending;
        });
        return !ending;
    });
    // Failures of the transfer are reported first, ahead of any ending a line gave. On these paths
    // no "ai-done" is emitted here; the caller gets the error text instead.
    if (!outcome) {
        const HttpFailure& failure = outcome.error();
        switch (failure.stage) {
            case HttpFailure::Stage::Request:
                return std::unexpected(request_failed(provider, failure.text));
            case HttpFailure::Stage::Status:
                // The text is made valid UTF-8 before it is shown, since a server's error body can
                // hold arbitrary bytes.
                return std::unexpected(
                    fmt::format("{} API error {}: {}", provider.name, status_line(failure.status),
                                json_io::shown_text(to_valid_utf8(failure.text))));
            case HttpFailure::Stage::Stream:
                return std::unexpected(
                    fmt::format("Stream error: {}", json_io::shown_text(failure.text)));
        }
    }
    // No line reader saw an end mark, so none has emitted "ai-done"; without this one the listener
    // would keep waiting. When there is an ending, the reader has already emitted it, and a second
    // one here would be a duplicate.
    if (!ending) {
        events.emit("ai-done", nullptr);
        return nullptr;
    }
    // `ending` is an optional around an expected: the test above asks whether there was an ending,
    // this one whether it carries an error.
    if (!*ending) return std::unexpected(ending->error());
    return nullptr;
}

HttpRequest json_post(std::string url, const json_io::Value& body) {
    return HttpRequest{.url = std::move(url),
                       .headers = {{"content-type", "application/json"}},
                       .body = json_io::write_compact(body)};
}

struct ClaudeArgs {
    std::vector<ChatMessage> messages;
    std::string api_key;
    std::string model;
};

constexpr std::tuple claude_args{json_io::required("messages", &ClaudeArgs::messages),
                                 json_io::required("apiKey", &ClaudeArgs::api_key),
                                 json_io::required("model", &ClaudeArgs::model)};

struct OllamaArgs {
    std::vector<ChatMessage> messages;
    std::string endpoint;
    std::string model;
};

constexpr std::tuple ollama_args{json_io::required("messages", &OllamaArgs::messages),
                                 json_io::required("endpoint", &OllamaArgs::endpoint),
                                 json_io::required("model", &OllamaArgs::model)};

}  // namespace

CommandResult chat_claude_stream(const CommandCall& call) {
    auto args = call.arguments(claude_args);
    if (!args) return std::unexpected(args.error());
    ChatSettings settings = ChatSettings::from_environment();
    auto client = build_http_client(settings.limits);
    if (!client) return std::unexpected(client.error());
    // Must run before the key is put into the request's headers below.
    if (!is_header_value(args->api_key)) {
        return std::unexpected(request_failed(claude, "the API key contains a control character"));
    }
    HttpRequest request = json_post(settings.anthropic_base_url + "/v1/messages",
                                    claude_request_body(args->messages, args->model));
    request.headers.push_back({"x-api-key", args->api_key});
    request.headers.push_back({"anthropic-version", "2023-06-01"});
    return stream_answer(claude, *client, request, call.events);
}

// Differs from the Claude command in that the server comes from the caller's endpoint argument,
// not from the settings, and no key is sent.
CommandResult chat_ollama_stream(const CommandCall& call) {
    auto args = call.arguments(ollama_args);
    if (!args) return std::unexpected(args.error());
    ChatSettings settings = ChatSettings::from_environment();
    auto client = build_http_client(settings.limits);
    if (!client) return std::unexpected(client.error());
    auto url = ollama_chat_url(args->endpoint);
    if (!url) return std::unexpected(request_failed(ollama, url.error()));
    return stream_answer(ollama, *client,
                         json_post(*url, ollama_request_body(args->messages, args->model)),
                         call.events);
}

std::expected<HttpClient, std::string> build_http_client(HttpLimits limits) {
    auto client = HttpClient::create(limits);
    if (!client) {
        return std::unexpected(fmt::format("Failed to create HTTP client: {}", client.error()));
    }
    return client;
}

// Starts from the defaults of ChatSettings and overrides only what the environment validly sets.
// Both chat commands call it on every request, so a changed variable counts from the next chat on.
ChatSettings ChatSettings::from_environment() {
    ChatSettings settings;
    // An empty variable counts as unset. The value is taken as it stands and "/v1/messages" is
    // appended to it, so it should not end in a slash.
    if (const char* base = std::getenv("TANDREL_ANTHROPIC_BASE_URL"); base && *base) {
        settings.anthropic_base_url = base;
    }
    if (auto connect = milliseconds_from_environment("TANDREL_AI_CONNECT_TIMEOUT_MS")) {
        settings.limits.connect = *connect;
    }
    if (auto total = milliseconds_from_environment("TANDREL_AI_TOTAL_TIMEOUT_MS")) {
        settings.limits.total = *total;
    }
    return settings;
}

std::expected<std::string, std::string> ollama_chat_url(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    if (!is_host_and_port(endpoint)) {
        return std::unexpected(
            "the endpoint must be a host name or address with an optional port, such as "
            "localhost:11434");
    }
    return fmt::format("http://{}/api/chat", endpoint);
}

}  // namespace tandrel_plc_lib::commands::ai
