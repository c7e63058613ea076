#pragma once
// The message shapes on the page's WebSocket:
//   page → backend   {"id": n, "cmd": "name", "args": {…}}
//   backend → page   {"id": n, "ok": value}   {"id": n, "err": "text"}   {"event": "name", "payload": value}

#include <json_io/value.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace tandrel_plc_lib {

struct IpcRequest {
    json_io::Value id;
    std::string cmd;
    json_io::Value args;
};

struct IpcRequestError {
    json_io::Value id;  // null when the message had no readable id
    std::string message;
};

std::expected<IpcRequest, IpcRequestError> parse_request(std::string_view text);

std::string ok_reply(const json_io::Value& id, const json_io::Value& result);
std::string err_reply(const json_io::Value& id, std::string_view message);
std::string event_message(std::string_view event, std::string_view payload_json);

}  // namespace tandrel_plc_lib
