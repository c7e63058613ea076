/*
 * Turns tag reads and writes into request PDUs, sends them over one session and maps the replies
 * back to numbers or errors. A read plans its tags into batches, sends one request per batch and
 * cuts each tag's registers out of the reply; a write widens the value to a double and encodes it
 * for the tag's type. The mutex beside the session is held for a whole read or write, so exchanges
 * of different threads cannot interleave. Failed reads show only as NaN, while failed writes come
 * back as errors.
 */
#include "zq_modbus/client.hpp"

#include "session.hpp"
#include "zq_modbus/frame.hpp"
#include "zq_modbus/read_plan.hpp"

#include <fmt/format.h>

#include <limits>
#include <mutex>

namespace zq_modbus::client {
namespace {

using zq_protocol::ProtocolError;
using zq_protocol::ProtocolErrorKind;
using zq_protocol::tcp::deadline_in;
using RequestOutcome = std::expected<frame::Reply, ProtocolError>;

// An exception reply is a completed exchange but no success, so both the transport result and the
// kind of reply are tested.
bool succeeded(const RequestOutcome& outcome) {
    return outcome && std::holds_alternative<frame::ReplyWords>(*outcome);
}

std::expected<void, ProtocolError> write_outcome(const ModbusTag& tag,
                                                 const RequestOutcome& outcome) {
    if (!outcome) {
        const ProtocolError& error = outcome.error();
        if (error.kind == ProtocolErrorKind::Timeout) {
            return std::unexpected(
                ProtocolError::timeout(fmt::format("Write timeout for tag '{}'", tag.name)));
        }
        // An error that carries no text falls back to to_string().
        return std::unexpected(
            ProtocolError::write_failed(error.text.empty() ? error.to_string() : error.text));
    }
    if (const auto* rejected = std::get_if<frame::ExceptionReply>(&*outcome)) {
        return std::unexpected(ProtocolError::write_failed(
            fmt::format("Device rejected write ({}) — device may not support writes",
                        frame::exception_name(rejected->code))));
    }
    return {};
}

}  // namespace

// Lives behind a pointer because a mutex cannot be moved while the client can. A moved-from client
// has no context, so read, write and disconnect must not be called on it.
struct ModbusClient::Context {
    std::mutex mutex;
    Session session;
};

ModbusClient::ModbusClient(std::chrono::milliseconds request_timeout,
                           std::unique_ptr<Context> context, WordOrder word_order)
    : request_timeout_(request_timeout), context_(std::move(context)), word_order_(word_order) {}

// The moves and the destructor are defaulted here, where Context is complete, since unique_ptr
// needs the full type to delete it.
ModbusClient::ModbusClient(ModbusClient&&) noexcept = default;
ModbusClient& ModbusClient::operator=(ModbusClient&&) noexcept = default;
ModbusClient::~ModbusClient() = default;

std::expected<ModbusClient, ProtocolError> ModbusClient::connect(const ModbusConfig& config) {
    // The host is joined as given, so an IPv6 host must bring its brackets to keep its own colons
    // apart from the one before the port.
    std::string address = fmt::format("{}:{}", config.host, config.port);
    auto endpoint = zq_protocol::tcp::parse_socket_address(address);
    if (!endpoint) {
        return std::unexpected(ProtocolError::invalid_config(
            fmt::format("Invalid address '{}': invalid socket address syntax", address)));
    }
    auto stream =
        zq_protocol::tcp::TcpStream::connect(*endpoint, deadline_in(config.connect_timeout));
    if (!stream) return std::unexpected(stream.error());
    auto context =
        std::unique_ptr<Context>(new Context{{}, Session(std::move(*stream), config.unit_id)});
    return ModbusClient(config.request_timeout, std::move(context), config.word_order);
}

std::vector<ModbusValue> ModbusClient::read(std::span<const ModbusTag> tags) {
    // Every slot starts as a NaN double, so a tag skipped below already holds its answer.
    std::vector<ModbusValue> values(tags.size(), std::numeric_limits<double>::quiet_NaN());
    std::lock_guard lock(context_->mutex);
    for (const ReadBatch& batch : plan_reads(tags)) {
        // Each batch gets a fresh deadline: with a 5 s time-out, a read of three batches may take
        // about 15 s.
        auto outcome =
            context_->session.request(frame::read_request(batch.function, batch.start, batch.count),
                                      batch.count, deadline_in(request_timeout_));
        if (!succeeded(outcome)) continue;  // the batch's tags stay NaN
        const auto& words = std::get<frame::ReplyWords>(*outcome);
        for (std::size_t i = batch.first_tag; i < batch.end_tag; ++i) {
            const ModbusTag& tag = tags[i];
            // In a batch starting at 100, a Float32 tag at 102 has offset 2 and needs words 2 and
            // 3. If only three words came back, 2 + 2 > 3 and this tag alone stays NaN.
            std::size_t offset = static_cast<std::uint16_t>(tag.address - batch.start);
            if (offset + types::register_count(tag.data_type) > words.size()) continue;
            values[i] = types::parse_register(std::span(words).subspan(offset), tag.data_type,
                                              word_order_) *
                        tag.scale;
        }
    }
    return values;
}

std::expected<void, ProtocolError> ModbusClient::write(const ModbusTag& tag,
                                                       const ModbusValue& value) {
    double number = types::widen(value);
    std::lock_guard lock(context_->mutex);
    Session& session = context_->session;
    if (tag.register_type == "coil") {
        bool on = number != 0.0;  // NaN counts as on
        auto single = session.request(frame::write_single_coil(tag.address, on), 1,
                                      deadline_in(request_timeout_));
        if (succeeded(single)) return {};
        // Some devices only implement the multiple-coil write.
        const bool states[] = {on};
        // Tried after any failure of the first request, a time-out included, and with a deadline
        // of its own. Only this second outcome is reported.
        return write_outcome(tag, session.request(frame::write_multiple_coils(tag.address, states),
                                                  1, deadline_in(request_timeout_)));
    }
    auto words = types::value_to_words(number, tag.data_type, word_order_);
    // One word goes out as function 6, two or four as function 16. The tag's scale plays no part
    // in writes.
    auto pdu = words.size() == 1 ? frame::write_single_register(tag.address, words[0])
                                 : frame::write_multiple_registers(tag.address, words);
    return write_outcome(tag, session.request(pdu, static_cast<std::uint16_t>(words.size()),
                                              deadline_in(request_timeout_)));
}

std::expected<void, ProtocolError> ModbusClient::disconnect() {
    // Waits for a running read or write to finish, as those hold the same lock.
    std::lock_guard lock(context_->mutex);
    auto closed = context_->session.close();
    if (!closed) return std::unexpected(ProtocolError::protocol_violation(closed.error().text));
    return {};
}

}  // namespace zq_modbus::client
