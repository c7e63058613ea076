/*
 * Reads chat messages from the caller's JSON and builds the request bodies for both providers. The
 * two bodies share the form of a single message but treat system messages differently: Ollama gets
 * them in the list, Claude in a field of their own. Both ask for a streamed reply, which the line
 * readers rely on.
 */
#include "tandrel_plc_lib/commands/ai.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::ai {
namespace {

// Both fields are required, and the role is taken as any string; no list of known roles is checked
// here.
constexpr std::tuple message_fields{json_io::required("role", &ChatMessage::role),
                                    json_io::required("content", &ChatMessage::content)};

// Request bodies are generic JSON objects: their keys are written in byte order.
json_io::Value message_object(const ChatMessage& message) {
    json_io::Value out = json_io::Value::object();
    out.insert("content", message.content);
    out.insert("role", message.role);
    return out;
}

}  // namespace

json_io::Status read_value(const json_io::Value& v, ChatMessage& m, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "ChatMessage", m, message_fields);
}

json_io::Value ollama_messages(const std::vector<ChatMessage>& messages) {
    json_io::Value out = json_io::Value::array();
    for (const ChatMessage& message : messages) out.push_back(message_object(message));
    return out;
}

json_io::Value claude_request_body(const std::vector<ChatMessage>& messages,
                                   const std::string& model) {
    json_io::Value turns = json_io::Value::array();
    // Points at the content of the last system message seen, so with two of them only the later is
    // sent. It stays null when there is none, and the body then has no "system" key at all.
    const std::string* system = nullptr;
    for (const ChatMessage& message : messages) {
        if (message.role == "system") {
            system = &message.content;
        } else {
            turns.push_back(message_object(message));
        }
    }
    json_io::Value body = json_io::Value::object();
    body.insert("max_tokens", 4096);
    body.insert("messages", std::move(turns));
    body.insert("model", model);
    body.insert("stream", true);
    if (system) body.insert("system", *system);
    return body;
}

json_io::Value ollama_request_body(const std::vector<ChatMessage>& messages,
                                   const std::string& model) {
    json_io::Value body = json_io::Value::object();
    body.insert("messages", ollama_messages(messages));
    body.insert("model", model);
    body.insert("stream", true);
    return body;
}

}  // namespace tandrel_plc_lib::commands::ai
