// The service's calls through gRPC's generic stub: our codec writes and reads the bytes, gRPC
// frames and carries them.

#include <fmt/format.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <zq_grpc/client.hpp>

#include <array>
#include <future>

namespace zq_grpc::client {

// Carries each service operation as one blocking unary call over a channel that is already up.
// Connecting turns the address into a target, opens a channel and waits for it to become ready,
// and only then builds a client. An operation encodes its request and hands it with a method path
// and a decoder to the shared call helper, which gives back the decoded reply or an error text.
// Copies of a client share this record through a pointer to const, so the stub is mutable to allow
// calls on it.
struct PlcRuntimeClient::Channel {
    std::shared_ptr<grpc::Channel> channel;
    mutable grpc::GenericStub stub;
    ChannelSettings settings;
};

namespace {

// Looks the name up by the code's number, so the order of the table is that of gRPC's codes: 0 is
// OK, 4 is DEADLINE_EXCEEDED, 14 is UNAVAILABLE.
std::string_view code_name(grpc::StatusCode code) {
    static constexpr std::array<std::string_view, 17> names{"OK",
                                                            "CANCELLED",
                                                            "UNKNOWN",
                                                            "INVALID_ARGUMENT",
                                                            "DEADLINE_EXCEEDED",
                                                            "NOT_FOUND",
                                                            "ALREADY_EXISTS",
                                                            "PERMISSION_DENIED",
                                                            "RESOURCE_EXHAUSTED",
                                                            "FAILED_PRECONDITION",
                                                            "ABORTED",
                                                            "OUT_OF_RANGE",
                                                            "UNIMPLEMENTED",
                                                            "INTERNAL",
                                                            "UNAVAILABLE",
                                                            "DATA_LOSS",
                                                            "UNAUTHENTICATED"};
    const auto index = static_cast<std::size_t>(code);
    // A code outside 0 to 16 reads as UNKNOWN; a negative one becomes a huge index in the cast and
    // fails the same test.
    return index < names.size() ? names[index] : "UNKNOWN";
}

// A failed call as the error texts show it: its code and its message.
std::string status_text(grpc::StatusCode code, std::string_view message) {
    return fmt::format("status {}: {}", code_name(code), message);
}

// gRPC takes deadlines as points in time, not durations, so the timeout starts to run when this is
// called.
std::chrono::system_clock::time_point deadline_after(std::chrono::milliseconds timeout) {
    return std::chrono::system_clock::now() + timeout;
}

// Waits for the channel to come up. A connection that is refused or cannot be resolved puts the
// channel into TRANSIENT_FAILURE, where it would retry for ever; that ends the wait at once.
std::expected<void, std::string> wait_until_connected(grpc::Channel& channel,
                                                      std::string_view address,
                                                      std::chrono::milliseconds timeout) {
    // Fixed once before the loop, so that passing through several states does not extend the wait.
    const auto deadline = deadline_after(timeout);
    // The argument true asks an idle channel to start connecting; without it the channel would
    // stay idle until the first call.
    for (grpc_connectivity_state state = channel.GetState(true);; state = channel.GetState(true)) {
        switch (state) {
            case GRPC_CHANNEL_READY:
                return {};
            case GRPC_CHANNEL_TRANSIENT_FAILURE:
            case GRPC_CHANNEL_SHUTDOWN:
                return std::unexpected(
                    fmt::format("transport error: cannot connect to {}", address));
            // Idle and connecting are the states still worth waiting in.
            default:
                break;
        }
        // Returns true once the state differs from the one just examined, and false when the
        // deadline passes first.
        if (!channel.WaitForStateChange(state, deadline)) {
            return std::unexpected(
                fmt::format("transport error: connecting to {} timed out after {} ms", address,
                            timeout.count()));
        }
    }
}

// Joins the slices in order, because the decoders need one contiguous span and gRPC may hold a
// message in several pieces.
pb::Bytes flatten(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    pb::Bytes out;
    if (!buffer.Dump(&slices).ok()) return out;
    for (const grpc::Slice& slice : slices) out.insert(out.end(), slice.begin(), slice.end());
    return out;
}

// Sends one request and blocks the calling thread until its status arrives. Transport failures,
// error statuses and replies that do not decode all come back as "status CODE: message"; a reply
// that decodes is returned as it is, whatever it says.
template <typename Reply, typename Decode>
PlcRuntimeClient::Result<Reply> unary(const PlcRuntimeClient::Channel& channel,
                                      const std::string& method, const pb::Bytes& request,
                                      Decode decode) {
    grpc::ClientContext context;
    // The deadline covers the whole call; when it passes, the call ends with DEADLINE_EXCEEDED.
    context.set_deadline(deadline_after(channel.settings.request_timeout));
    grpc::Slice slice(request.data(), request.size());
    grpc::ByteBuffer request_buffer(&slice, 1);
    grpc::ByteBuffer reply_buffer;
    std::promise<grpc::Status> finished;
    // The call only starts here and uses the context, both buffers and the promise by address.
    channel.stub.UnaryCall(&context, method, grpc::StubOptions(), &request_buffer, &reply_buffer,
                           [&finished](grpc::Status status) { finished.set_value(status); });
    // Blocking here keeps those locals alive until the callback has delivered the status.
    const grpc::Status status = finished.get_future().get();
    if (!status.ok()) {
        return std::unexpected(status_text(status.error_code(), status.error_message()));
    }
    // A unary call that ends well without a reply message is a broken reply, not an empty one.
    if (!reply_buffer.Valid()) {
        return std::unexpected(status_text(grpc::StatusCode::INTERNAL, "no reply message"));
    }
    auto reply = decode(flatten(reply_buffer));
    // Bytes that arrived but do not decode are reported as INTERNAL, with the decoder's reason as
    // the message.
    if (!reply) return std::unexpected(status_text(grpc::StatusCode::INTERNAL, reply.error()));
    return reply;
}

// gRPC names a method "/package.Service/Method". The generic stub sends the path as given, so a
// misspelt one shows up only at run time, as an error status from the server.
const std::string deploy_path = "/plc_runtime.PlcRuntime/Deploy";
const std::string start_path = "/plc_runtime.PlcRuntime/Start";
const std::string stop_path = "/plc_runtime.PlcRuntime/Stop";
const std::string step_path = "/plc_runtime.PlcRuntime/Step";
const std::string force_path = "/plc_runtime.PlcRuntime/ForceVariable";
const std::string unforce_path = "/plc_runtime.PlcRuntime/UnforceVariable";

}  // namespace

// Checks the address before any channel is made, and gives out a client only once the connection
// is up, so a bad address, a refusal and a timeout are all reported here and not by the first
// call.
PlcRuntimeClient::Result<PlcRuntimeClient> PlcRuntimeClient::connect(std::string_view address,
                                                                     ChannelSettings settings) {
    auto target = grpc_target(address);
    if (!target) return std::unexpected(target.error());
    grpc::ChannelArguments arguments;
    // Channels to the same target would otherwise share a subchannel, and so a connection.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    // Creating a channel does not connect it; the wait below starts that.
    auto channel =
        grpc::CreateCustomChannel(*target, grpc::InsecureChannelCredentials(), arguments);
    if (auto up = wait_until_connected(*channel, address, settings.connect_timeout); !up) {
        return std::unexpected(up.error());
    }
    // Built before the next statement moves the channel pointer away.
    grpc::GenericStub stub(channel);
    return PlcRuntimeClient(
        std::make_shared<const Channel>(Channel{std::move(channel), std::move(stub), settings}));
}

// A reply with success false is still a value here, not an error: callers must check both the
// result and its success field.
PlcRuntimeClient::Result<pb::DeployResponse> PlcRuntimeClient::deploy(
    pb::Bytes bytecode, std::string io_config_json) const {
    return unary<pb::DeployResponse>(
        *channel_, deploy_path,
        pb::encode(pb::DeployRequest{std::move(bytecode), std::move(io_config_json)}),
        pb::decode_deploy_response);
}

PlcRuntimeClient::Result<pb::RuntimeState> PlcRuntimeClient::start(std::string config_json) const {
    return unary<pb::RuntimeState>(*channel_, start_path,
                                   pb::encode(pb::StartConfig{std::move(config_json)}),
                                   pb::decode_runtime_state);
}

// Stop and Step have no input, but a unary call still carries one request message, hence Empty.
PlcRuntimeClient::Result<pb::RuntimeState> PlcRuntimeClient::stop() const {
    return unary<pb::RuntimeState>(*channel_, stop_path, pb::encode(pb::Empty{}),
                                   pb::decode_runtime_state);
}

PlcRuntimeClient::Result<pb::RuntimeState> PlcRuntimeClient::step() const {
    return unary<pb::RuntimeState>(*channel_, step_path, pb::encode(pb::Empty{}),
                                   pb::decode_runtime_state);
}

// The typed force calls below end up here, each having chosen the oneof member that goes on the
// wire.
PlcRuntimeClient::Result<pb::ForceResponse> PlcRuntimeClient::force_variable(
    std::string name, pb::VariableValue value) const {
    return unary<pb::ForceResponse>(*channel_, force_path,
                                    pb::encode(pb::ForceRequest{std::move(name), std::move(value)}),
                                    pb::decode_force_response);
}

PlcRuntimeClient::Result<pb::ForceResponse> PlcRuntimeClient::force_bool(std::string name,
                                                                         bool value) const {
    return force_variable(std::move(name), pb::VariableValue::boolean(value));
}

PlcRuntimeClient::Result<pb::ForceResponse> PlcRuntimeClient::force_dint(std::string name,
                                                                         std::int32_t value) const {
    return force_variable(std::move(name), pb::VariableValue::dint(value));
}

PlcRuntimeClient::Result<pb::ForceResponse> PlcRuntimeClient::force_string(
    std::string name, std::string value) const {
    return force_variable(std::move(name), pb::VariableValue::string(std::move(value)));
}

// Answers with the same message type as forcing, so both share one decoder.
PlcRuntimeClient::Result<pb::ForceResponse> PlcRuntimeClient::unforce(std::string name) const {
    return unary<pb::ForceResponse>(*channel_, unforce_path,
                                    pb::encode(pb::UnforceRequest{std::move(name)}),
                                    pb::decode_force_response);
}

}  // namespace zq_grpc::client
