#pragma once
// The message shapes on the page's WebSocket:
//   page → backend   {"id": n, "cmd": "name", "args": {…}}
//   backend → page   {"id": n, "ok": value}   {"id": n, "err": "text"}   {"event": "name",
//   "payload": value}

#include <json_io/value.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace tandrel_plc_lib {

struct IpcRequest {
    json_io::Value id;  // as the page gave it (any JSON value; numbers in their own text)
    std::string cmd;
    json_io::Value args;
};

struct IpcRequestError {
    json_io::Value id;  // null when the message had no readable id
    std::string message;
};

std::expected<IpcRequest, IpcRequestError> parse_request(std::string_view text);

// The largest reply sent to a page, as large as the largest message a page may send. A result
// whose reply would be larger is answered with an error reply instead, so that the page is not
// dropped as one that stopped reading.
inline constexpr std::size_t max_reply_bytes = 64u << 20;

std::string ok_reply(const json_io::Value& id, const json_io::Value& result);
std::string err_reply(const json_io::Value& id, std::string_view message);
std::string event_message(std::string_view event, std::string_view payload_json);

}  // namespace tandrel_plc_lib
