/*
 * Runs S7 exchanges over one TCP stream, with the byte layouts left to the builders and parsers.
 * Connecting builds the session on a local stream and installs it under the mutex once the PLC has
 * confirmed and agreed a PDU size. Reads and writes then hold that mutex from the connection check
 * to the parsed reply, so two jobs never interleave on the wire. Both go through one shared
 * exchange step, which closes the stream on a transport fault but leaves the session object in
 * place.
 */
#include <fmt/format.h>
#include <tandrel_log/log.hpp>
#include <zq_s7/client.hpp>

#include <array>

namespace zq_s7::client {

using zq_protocol::tcp::Clock;
using zq_protocol::tcp::Deadline;
using zq_protocol::tcp::TcpStream;

namespace {

// The step texts of reading one TPKT frame differ between the connect and S7 data frames.
struct TpktSteps {
    // These texts become the start of the error message, so a failure tells which phase of the
    // session it hit.
    std::string_view header_read;
    std::string_view bad_length;
    std::string_view payload_read;
};

// Reads the fixed header first, since only its length field tells how many bytes belong to the
// frame. The deadline is a point in time shared by both reads, so a slow header leaves less time
// for the payload.
std::expected<Bytes, std::string> read_tpkt_payload(TcpStream& stream, Deadline deadline,
                                                    const TpktSteps& steps) {
    std::array<std::uint8_t, tpkt_header_size> header{};
    if (auto got = stream.read_exact(header, deadline); !got) {
        return std::unexpected(fmt::format("{}: {}", steps.header_read, got.error().text));
    }
    if (header[0] != tpkt_version) {
        return std::unexpected(fmt::format("Invalid TPKT version: {}", header[0]));
    }
    // The length counts the header too: bytes 00 16 mean 22, which leaves 18 bytes of payload.
    const std::size_t length = std::size_t{header[2]} << 8 | header[3];
    // Without this check the subtraction below would wrap around for lengths 0 to 3 and ask for an
    // enormous buffer. A length of exactly 4 passes and yields an empty payload, which the
    // callers' own size checks refuse.
    if (length < tpkt_header_size) {
        return std::unexpected(fmt::format("{}: {}", steps.bad_length, length));
    }
    Bytes payload(length - tpkt_header_size);
    if (auto got = stream.read_exact(payload, deadline); !got) {
        return std::unexpected(fmt::format("{}: {}", steps.payload_read, got.error().text));
    }
    return payload;
}

// Tries each address of the host in turn, as "host:port: <last error>" when none accepts.
std::expected<TcpStream, std::string> open_stream(const types::S7Config& config,
                                                  Deadline deadline) {
    const std::string target = fmt::format("{}:{}", config.host, config.port);
    auto endpoints = zq_protocol::tcp::resolve(config.host, config.port, deadline);
    if (!endpoints) return std::unexpected(fmt::format("{}: {}", target, endpoints.error().text));
    // This text survives only when resolving succeeds with an empty list; otherwise the last
    // failed address replaces it.
    std::string last_error = "could not resolve to any address";
    for (const auto& endpoint : *endpoints) {
        // The addresses share one deadline, so time lost on an early one is missing for those
        // after it.
        auto stream = TcpStream::connect(endpoint, deadline);
        if (stream) return std::move(*stream);
        last_error = stream.error().text;
    }
    return std::unexpected(fmt::format("{}: {}", target, last_error));
}

}  // namespace

std::expected<void, std::string> send_s7(TcpStream& stream, ByteView pdu, Deadline deadline) {
    if (!stream.write_all(frame_s7_pdu(pdu), deadline)) {
        return std::unexpected(std::string("Failed to send S7 data"));
    }
    return {};
}

std::expected<Bytes, ProtocolError> read_s7_response(TcpStream& stream, Deadline deadline) {
    static constexpr TpktSteps response_steps{"S7 TPKT header", "Invalid TPKT length",
                                              "S7 payload"};
    // A failure here or in the unwrapping below reaches the caller as ReadFailed, and exchange()
    // closes the stream for either.
    auto payload = read_tpkt_payload(stream, deadline, response_steps);
    if (!payload) return std::unexpected(ProtocolError::read_failed(payload.error()));
    auto pdu = s7_pdu_of(*payload);
    if (!pdu) return std::unexpected(ProtocolError::read_failed(pdu.error()));
    // The PDU is a view into the local payload, so it has to be copied before that buffer goes
    // away.
    return Bytes(pdu->begin(), pdu->end());
}

// Works on a local stream without the mutex, so a slow connect does not block users of an existing
// session, and a failed one leaves that session untouched. A successful call replaces it.
std::expected<void, ProtocolError> S7Client::connect(const types::S7Config& config) {
    static constexpr TpktSteps confirm_steps{"TPKT header read", "Invalid TPKT packet length",
                                             "COTP payload read"};
    const auto fail = [](std::string text) {
        return std::unexpected(ProtocolError::connection_failed(std::move(text)));
    };
    // One deadline covers resolving, the TCP connect and both handshakes.
    const Deadline deadline = Clock::now() + exchange_timeout;
    auto stream = open_stream(config, deadline);
    if (!stream) return fail(stream.error());
    if (auto sent = stream->write_all(build_cotp_cr(config.rack, config.slot), deadline); !sent) {
        return fail(fmt::format("COTP CR send: {}", sent.error().text));
    }
    auto confirm = read_tpkt_payload(*stream, deadline, confirm_steps);
    if (!confirm) return fail(confirm.error());
    if (auto cc = check_cotp_cc(*confirm); !cc) return fail(cc.error());

    std::uint16_t pdu_ref = 1;
    // Setup takes reference 1 and leaves 2 in the counter, which the first read or write will use.
    if (auto sent = send_s7(*stream, build_s7_setup_comm(pdu_ref++), deadline); !sent) {
        return fail(fmt::format("S7 Setup Comm send: {}", sent.error()));
    }
    auto reply = read_s7_response(*stream, deadline);
    if (!reply) return fail(fmt::format("S7 Setup Comm recv: {}", reply.error()));
    auto pdu_size = parse_setup_comm_response(*reply);
    if (!pdu_size) return fail(pdu_size.error());

    std::lock_guard lock(mutex_);
    // Inner holds an atomic and cannot be moved, so it is built in place.
    inner_.emplace(std::move(*stream), *pdu_size, pdu_ref);
    tandrel_log::info("zq_s7", "Connected to S7 PLC rack={}, slot={}, PDU size={}", config.rack,
                      config.slot, *pdu_size);
    return {};
}

// The caller must hold mutex_ and have checked that inner_ is set. The fault argument picks the
// error kind, so the same transport failure becomes ReadFailed for a read and WriteFailed for a
// write.
std::expected<Bytes, ProtocolError> S7Client::exchange(ByteView job,
                                                       ProtocolError (*fault)(std::string)) {
    const Deadline deadline = Clock::now() + exchange_timeout;
    if (auto sent = send_s7(inner_->stream, job, deadline); !sent) {
        (void)inner_->stream.shutdown();
        return std::unexpected(fault(fmt::format("Send: {}", sent.error())));
    }
    auto reply = read_s7_response(inner_->stream, deadline);
    // Closing matters most after a timeout: a reply that arrives late would otherwise be taken for
    // the answer to the next job. inner_ stays set, so pdu_size() still answers until
    // disconnect().
    if (!reply) {
        (void)inner_->stream.shutdown();
        return std::unexpected(fault(fmt::format("Recv: {}", reply.error())));
    }
    return reply;
}

std::expected<std::vector<types::S7Value>, ProtocolError> S7Client::read(
    std::span<const types::S7Tag> tags) {
    std::lock_guard lock(mutex_);
    if (!inner_) return std::unexpected(ProtocolError::not_connected());
    // Tested after the connection, so an empty list on an unconnected client is still an error.
    if (tags.empty()) return std::vector<types::S7Value>{};
    auto reply = exchange(build_read_var_request(inner_->pdu_ref.fetch_add(1), tags),
                          &ProtocolError::read_failed);
    if (!reply) return std::unexpected(reply.error());
    // A reply refused here came in as a complete frame, so the stream stands at a frame boundary
    // and stays open for the next job.
    auto values = parse_read_var_response(*reply, tags);
    if (!values) return std::unexpected(ProtocolError::read_failed(values.error()));
    return std::move(*values);
}

std::expected<void, ProtocolError> S7Client::write(const types::S7Tag& tag,
                                                   const types::S7Value& value) {
    std::lock_guard lock(mutex_);
    if (!inner_) return std::unexpected(ProtocolError::not_connected());
    // The data part carries the value's own bytes: a value of another type than the item's would
    // overwrite the PLC's neighbouring bytes or leave part of the item as it was.
    if (value.index() != static_cast<std::size_t>(tag.data_type)) {
        return std::unexpected(
            ProtocolError::write_failed("the value's type is not the item's data type"));
    }
    auto reply = exchange(build_write_var_request(inner_->pdu_ref.fetch_add(1), tag, value),
                          &ProtocolError::write_failed);
    if (!reply) return std::unexpected(reply.error());
    if (auto ok = parse_write_var_response(*reply); !ok) {
        return std::unexpected(ProtocolError::write_failed(ok.error()));
    }
    return {};
}

// Waits for a running exchange to finish, since that holds the mutex. Repeated calls do nothing.
void S7Client::disconnect() {
    std::lock_guard lock(mutex_);
    if (!inner_) return;
    (void)inner_->stream.shutdown();
    inner_.reset();
}

std::optional<std::uint16_t> S7Client::pdu_size() const {
    std::lock_guard lock(mutex_);
    if (!inner_) return std::nullopt;
    return inner_->pdu_size;
}

}  // namespace zq_s7::client
