/*
 * Ties the program to one device: a link carries control frames out and reports back, and a
 * separate HTTP request fetches the device's state. target_connect opens the link, stores its
 * writer in the shared target state and starts a detached reader_task, which turns incoming frames
 * into events. The run-control commands send through that writer. target_disconnect takes it away,
 * and the reader ends by itself later. Since a link can be replaced while its old reader still
 * runs, link_generation tells which reader may still report.
 */
#include "tandrel_plc_lib/commands/target_commands.hpp"

#include "tandrel_plc_lib/commands/device_deploy.hpp"
#include "tandrel_plc_lib/commands/target_address.hpp"
#include "tandrel_plc_lib/device_link.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <fmt/format.h>
#include <http_client/http_client.hpp>
#include <json_io/parse.hpp>
#include <json_io/record.hpp>

#include <thread>
#include <tuple>

namespace tandrel_plc_lib::commands::target {

using namespace device_link;
using http_client::HttpClient;
using http_client::HttpFailure;
using http_client::HttpLimits;

namespace {

constexpr std::tuple remote_state_fields{
    json_io::required("state", &RemoteState::state),
    json_io::required("cycle_count", &RemoteState::cycle_count)};

}  // namespace

json_io::Status read_value(const json_io::Value& v, RemoteState& out, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "RemoteState", out, remote_state_fields);
}

namespace {

// The device's state report is a few dozen bytes.
constexpr HttpLimits state_limits{std::chrono::seconds(5), std::chrono::seconds(5), 64u << 10};

// Reads the device's frames until the link ends. Only the current link's task changes the
// target state or reports the end; a task whose link was replaced ends silently.
void reader_task(std::unique_ptr<DeviceLinkReader> reader,
                 std::shared_ptr<DeviceLinkWriter> own_writer, std::string ip,
                 state::TargetState target, std::uint64_t generation, EventEmitter events) {
    // Say this task holds 1: a second connect raises the shared number to 2, and from then on this
    // is false.
    auto current = [&] { return target.link_generation->load() == generation; };
    auto disconnected = [&] {
        if (!current()) return;
        json_io::Value payload = json_io::Value::object();
        payload.insert("ip", ip);
        events.emit("target-disconnected", payload);
    };
    for (;;) {
        DeviceLinkItem item = reader->next();
        if (item.kind == DeviceLinkItem::Kind::End) return disconnected();
        // target_disconnect clears this flag without raising the generation, so the reader it
        // stops is still current and reports the end.
        if (!target.connected->load()) return disconnected();
        if (item.kind == DeviceLinkItem::Kind::Error || item.kind == DeviceLinkItem::Kind::Close) {
            if (current()) {
                target.connected->store(false);
                auto sink = target.ws_sink->lock();
                // A new connect may have stored its writer since the check above; comparing under
                // the lock keeps that one in place.
                if (*sink == own_writer) sink->reset();
            }
            return disconnected();
        }
        if (item.kind != DeviceLinkItem::Kind::Binary || item.data.empty() || !current()) continue;
        // The first byte is the frame type and the rest its payload; the empty case was skipped
        // above, so size() - 1 cannot wrap.
        std::span<const std::uint8_t> payload(item.data.data() + 1, item.data.size() - 1);
        switch (item.data[0]) {
            case VAR_UPDATE:
                // A payload that does not parse is dropped without an event and the loop goes on;
                // the other frame types are handled alike.
                if (auto vars = parse_var_update(payload))
                    events.emit("watch-update", to_json(*vars));
                break;
            case STATUS:
                if (auto info = parse_status_msg(payload)) {
                    events.emit("runtime-state", runtime::to_json(runtime_state_of(*info)));
                }
                break;
            case ERROR:
                if (auto message = parse_error_msg(payload)) {
                    json_io::Value error = json_io::Value::object();
                    error.insert("error_message", *message);
                    error.insert("state", "error");
                    events.emit("runtime-state", error);
                }
                break;
            default:
                break;
        }
    }
}

struct ConnectArgs {
    std::string ip;
};

constexpr std::tuple connect_args{json_io::required("ip", &ConnectArgs::ip)};

}  // namespace

// Nothing shared changes until the new link is open, so a bad address or a failed connection
// leaves the current link as it was.
CommandResult target_connect(const CommandCall& call) {
    auto args = call.arguments(connect_args);
    if (!args) return std::unexpected(args.error());
    const std::string& ip = args->ip;
    auto authority = target_authority(ip);
    if (!authority) return std::unexpected("WebSocket connection failed: " + authority.error());
    auto link = open_device_link(*authority);
    if (!link) return std::unexpected("WebSocket connection failed: " + link.error());
    state::TargetState& target = call.state.target;
    std::uint64_t generation;
    {
        auto sink = target.ws_sink->lock();
        *sink = link->writer;
        // Raised under the sink lock, together with the writer swap. fetch_add returns the old
        // number, hence the + 1: with 4 stored, both the counter and the new task get 5.
        generation = target.link_generation->fetch_add(1) + 1;
    }
    *target.ip->lock() = ip;
    // Must be set before the thread starts: a reader that finds it false at its first item ends at
    // once.
    target.connected->store(true);
    std::thread(reader_task, std::move(link->reader), link->writer, ip, target, generation,
                call.events)
        .detach();
    return nullptr;
}

// Succeeds with no link open, and also when closing fails, as that result is dropped. The address
// stays stored, so target_status still gives it with connected false.
CommandResult target_disconnect(const CommandCall& call) {
    state::TargetState& target = call.state.target;
    target.connected->store(false);
    auto sink = target.ws_sink->lock();
    std::shared_ptr<DeviceLinkWriter> writer = std::move(*sink);
    sink->reset();
    if (writer) (void)writer->close();
    return nullptr;
}

namespace {

CommandResult send_frame(const CommandCall& call, const std::vector<std::uint8_t>& frame) {
    if (auto sent = send_via_sink(call.state.target.ws_sink, frame); !sent) {
        return std::unexpected(sent.error());
    }
    return nullptr;
}

// The one number of a run-control frame, under the key its command names it by.
struct NumberArgs {
    std::uint32_t number = 0;
};

using NumberFields = std::tuple<json_io::MemberField<NumberArgs, std::uint32_t>>;
constexpr NumberFields cycle_args{json_io::required("cycleMs", &NumberArgs::number)};
constexpr NumberFields line_args{json_io::required("line", &NumberArgs::number)};

// Arguments that do not read stop the command before a frame is built. For target_start,
// {"cycleMs": 20} ends in build_u32_frame(START, 20).
CommandResult send_u32_frame(const CommandCall& call, DeviceFrameType type,
                             const NumberFields& fields) {
    auto args = call.arguments(fields);
    if (!args) return std::unexpected(args.error());
    return send_frame(call, build_u32_frame(type, args->number));
}

// The device's own report; nothing when it cannot be reached or its answer does not read.
std::optional<RemoteState> fetch_remote_state(const std::string& ip) {
    // target.ip holds the text as given to target_connect, so a bare IPv6 address needs its
    // brackets added again for the URL.
    auto authority = target_authority(ip);
    if (!authority) return std::nullopt;
    auto client = HttpClient::create(state_limits);
    if (!client) return std::nullopt;
    std::string body;
    auto got = client->get({fmt::format("http://{}/api/state", *authority), {}, {}},
                           [&](std::string_view chunk) {
                               body.append(chunk);
                               return true;
                           });
    // The status is not examined: any body that reads counts.
    if (!got) {
        // A Status failure still carries the answer's text, which is read like a normal body; a
        // failure at another stage gives nothing.
        if (got.error().stage != HttpFailure::Stage::Status) return std::nullopt;
        body = got.error().text;
    }
    auto parsed = json_io::parse(body);
    if (!parsed) return std::nullopt;
    auto state = json_io::read<RemoteState>(*parsed);
    if (!state) return std::nullopt;
    return *state;
}

}  // namespace

// Copies the address out first, so its lock is not held during the HTTP request. A failed request
// does not touch `connected`; it just leaves runtime_state and cycle_count both null.
CommandResult target_status(const CommandCall& call) {
    const state::TargetState& target = call.state.target;
    bool connected = target.connected->load();
    std::optional<std::string> ip = *target.ip->lock();
    std::optional<RemoteState> remote;
    if (connected && ip) remote = fetch_remote_state(*ip);
    json_io::Value out = json_io::Value::object();
    out.insert("connected", connected);
    out.insert("ip", ip ? json_io::Value(*ip) : json_io::Value(nullptr));
    out.insert("runtime_state", remote ? json_io::Value(remote->state) : json_io::Value(nullptr));
    out.insert("cycle_count",
               remote ? json_io::Value(remote->cycle_count) : json_io::Value(nullptr));
    return out;
}

CommandResult target_start(const CommandCall& call) {
    return send_u32_frame(call, START, cycle_args);
}

CommandResult target_stop(const CommandCall& call) {
    return send_frame(call, {STOP});
}

CommandResult target_step(const CommandCall& call) {
    return send_frame(call, {STEP});
}

CommandResult set_remote_breakpoint(const CommandCall& call) {
    return send_u32_frame(call, SET_BREAKPOINT, line_args);
}

CommandResult clear_remote_breakpoint(const CommandCall& call) {
    return send_u32_frame(call, CLEAR_BREAKPOINT, line_args);
}

}  // namespace tandrel_plc_lib::commands::target
