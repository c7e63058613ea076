#include "tandrel_plc_lib/ipc.hpp"

#include <fmt/format.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>

#include <algorithm>

namespace tandrel_plc_lib {
namespace {

// The byte offset of a position (1-based line and byte column) in the text it was read from.
std::size_t offset_of(std::string_view text, json_io::Position at) {
    std::size_t offset = 0;
    for (std::uint32_t line = 1; line < at.line; ++line) {
        offset = text.find('\n', offset);
        if (offset == std::string_view::npos) return text.size();
        ++offset;
    }
    return std::min(text.size(), offset + at.column - 1);
}

// The id to echo: any JSON value; a number exactly as the page wrote it, so that an integer
// beyond 64 bits or a long fraction comes back unrounded.
json_io::Value echo_form(std::string_view text, const json_io::Value& id) {
    if (!id.is_number()) return id;
    std::size_t begin = offset_of(text, id.position());
    std::size_t end = offset_of(text, id.end_position()) + 1;
    if (begin >= end || end > text.size()) return id;
    return json_io::Value::raw_number(std::string(text.substr(begin, end - begin)));
}

}  // namespace

std::expected<IpcRequest, IpcRequestError> parse_request(std::string_view text) {
    auto parsed = json_io::parse(text);
    if (!parsed) {
        return std::unexpected(
            IpcRequestError{nullptr, "malformed message: " + parsed.error().message()});
    }
    if (!parsed->is_object()) {
        return std::unexpected(IpcRequestError{nullptr, "malformed message: not an object"});
    }
    IpcRequest request;
    if (const json_io::Value* id = parsed->find("id")) request.id = echo_form(text, *id);
    const json_io::Value* cmd = parsed->find("cmd");
    if (!cmd || !cmd->is_string()) {
        return std::unexpected(
            IpcRequestError{request.id, "malformed message: `cmd` must be a string"});
    }
    request.cmd = cmd->as_string();
    if (const json_io::Value* args = parsed->find("args")) request.args = *args;
    return request;
}

namespace {

// About the written size of a value (escapes and numbers aside), so that a large reply gets its
// room once instead of being copied on every doubling.
std::size_t size_hint(const json_io::Value& value) {
    switch (value.kind()) {
        case json_io::Value::Kind::String:
            return value.as_string().size() + 2;
        case json_io::Value::Kind::RawJson:
            return value.as_raw_json().size();
        case json_io::Value::Kind::Array: {
            std::size_t size = 2;
            for (const json_io::Value& element : value.as_array()) size += size_hint(element) + 1;
            return size;
        }
        case json_io::Value::Kind::Object: {
            std::size_t size = 2;
            for (const json_io::Member& member : value.as_object()) {
                size += member.key.size() + 4 + size_hint(member.value);
            }
            return size;
        }
        default:
            return 8;
    }
}

}  // namespace

std::string ok_reply(const json_io::Value& id, const json_io::Value& result) {
    std::string out;
    out.reserve(64 + size_hint(id) + size_hint(result) + size_hint(result) / 8);
    json_io::Writer writer(out);
    writer.begin_object();
    writer.key("id");
    writer.value(id);
    writer.key("ok");
    writer.value(result);
    writer.end_object();
    if (out.size() > max_reply_bytes) {
        return err_reply(id, fmt::format("the reply is too large for the page: {} bytes (the limit "
                                         "is {} MiB)",
                                         out.size(), max_reply_bytes >> 20));
    }
    return out;
}

std::string err_reply(const json_io::Value& id, std::string_view message) {
    std::string out;
    json_io::Writer writer(out);
    writer.begin_object();
    writer.key("id");
    writer.value(id);
    writer.key("err");
    writer.string(message);
    writer.end_object();
    return out;
}

std::string event_message(std::string_view event, std::string_view payload_json) {
    std::string out = "{\"event\":";
    json_io::append_string_literal(out, event);
    out += ",\"payload\":";
    out += payload_json;
    out += '}';
    return out;
}

}  // namespace tandrel_plc_lib
