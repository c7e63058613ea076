#pragma once
// The AI assistant chat: a conversation is forwarded to the Anthropic Messages API or to an
// Ollama server, and the answer streams back as "ai-chunk" events ended by "ai-done". Nothing
// is kept between calls; the API key is used for its one request and never logged or echoed.

#include "tandrel_plc_lib/dispatcher.hpp"

#include <http_client/http_client.hpp>
#include <json_io/read.hpp>
#include <json_io/value.hpp>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel_plc_lib::commands::ai {

struct ChatMessage {
    std::string role;
    std::string content;
    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

json_io::Status read_value(const json_io::Value& v, ChatMessage& out, json_io::Origin origin);

// Each message as {"content", "role"}, in order, system turns included.
json_io::Value ollama_messages(const std::vector<ChatMessage>& messages);

// The Messages API body: the last "system" turn becomes `system`, the other turns `messages`.
json_io::Value claude_request_body(const std::vector<ChatMessage>& messages,
                                   const std::string& model);
json_io::Value ollama_request_body(const std::vector<ChatMessage>& messages,
                                   const std::string& model);

// A new client for one chat call, or "Failed to create HTTP client: {}".
std::expected<http_client::HttpClient, std::string> build_http_client(
    http_client::HttpLimits limits = {});

// Where the chat commands connect and how long they wait. The product uses the public Messages
// API and the limits of http_client::HttpLimits; tests point them elsewhere through the
// environment: TANDREL_ANTHROPIC_BASE_URL (scheme and host, e.g. "http://127.0.0.1:5000"),
// TANDREL_AI_CONNECT_TIMEOUT_MS and TANDREL_AI_TOTAL_TIMEOUT_MS.
struct ChatSettings {
    std::string anthropic_base_url = "https://api.anthropic.com";
    http_client::HttpLimits limits;

    static ChatSettings from_environment();
};

// "http://{endpoint}/api/chat" for an endpoint of a host with an optional port (trailing "/"
// removed first); anything else, which would change what the URL addresses, is refused.
std::expected<std::string, std::string> ollama_chat_url(std::string_view endpoint);

CommandResult chat_claude_stream(const CommandCall& call);
CommandResult chat_ollama_stream(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::ai
