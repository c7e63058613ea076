/*
 * Runs one EtherNet/IP session over a TCP stream and maps its failures to protocol errors. A tag
 * call builds a CIP request, send_rr_data wraps it, sends it and reads header and body, and the
 * packets functions parse the answer. EnipClient holds its mutex for the whole of each call, which
 * is what keeps requests from overlapping, since EthernetIpClient has no lock of its own. The
 * out_of_step_ flag carries a broken exchange over to the next one, which then reconnects before
 * it sends.
 */
#include <fmt/format.h>
#include <tandrel_log/log.hpp>
#include <zq_enip/client.hpp>

#include <array>

namespace zq_enip::client {

using packets::EnipHeader;
using packets::header_size;
using types::Direction;
using zq_protocol::ProtocolErrorKind;
using zq_protocol::tcp::Clock;
using zq_protocol::tcp::TcpStream;

namespace {

// The passed deadline counts as a timeout whatever kind the stream reported, so a late failure is
// not taken for a connection fault.
SessionError failure(std::string text, const ProtocolError& cause, Deadline deadline) {
    const bool timed_out = cause.kind == ProtocolErrorKind::Timeout || Clock::now() >= deadline;
    return SessionError{std::move(text), timed_out};
}

// A system clock set before 1970 gives a negative count; it is reported as 0 because the cast
// would turn it into a huge number.
std::uint64_t now_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::expected<EnipHeader, SessionError> read_header(TcpStream& stream, Deadline deadline,
                                                    std::string_view failed) {
    std::array<std::uint8_t, header_size> bytes{};
    if (auto got = stream.read_exact(bytes, deadline); !got) {
        return std::unexpected(failure(std::string(failed), got.error(), deadline));
    }
    return packets::parse_enip_header(bytes);
}

// The body size comes from the header's 16-bit length, so a reply can make this allocate at most
// 65535 bytes. The whole body must be consumed for the next header to be found at the right place.
std::expected<Bytes, SessionError> read_body(TcpStream& stream, const EnipHeader& header,
                                             Deadline deadline, std::string_view failed) {
    Bytes body(header.length);
    if (auto got = stream.read_exact(body, deadline); !got) {
        return std::unexpected(failure(std::string(failed), got.error(), deadline));
    }
    return body;
}

}  // namespace

EthernetIpClient::EthernetIpClient(std::string host, std::uint16_t port)
    : host_(std::move(host)), port_(port), address_(fmt::format("{}:{}", host_, port_)) {}

// The packet is copied into the record, so the caller's buffer need not outlive the call. Without
// a sender neither the copy nor the timestamp is made.
void EthernetIpClient::emit_packet(Direction direction, std::uint16_t command,
                                   std::uint32_t session_handle, ByteView packet) const {
    if (!packet_sender_) return;
    packet_sender_->send(types::PacketRecord{.direction = direction,
                                             .command = command,
                                             .session_handle = session_handle,
                                             .timestamp_ms = now_ms(),
                                             .data = Bytes(packet.begin(), packet.end())});
}

// Opens a new stream, replacing an earlier one, and registers a session on it. Success leaves both
// stream_ and session_handle_ set; a failed registration clears both, so no half-open session
// stays behind.
std::expected<void, SessionError> EthernetIpClient::connect(Deadline deadline) {
    auto stream = TcpStream::connect(host_, port_, deadline);
    if (!stream) {
        return std::unexpected(
            failure(fmt::format("Failed to connect to {} for EtherNet/IP", address_),
                    stream.error(), deadline));
    }
    stream_ = std::move(*stream);
    out_of_step_ = false;
    const auto fail = [&](SessionError error) {
        stream_.reset();
        session_handle_ = 0;
        return std::unexpected(std::move(error));
    };

    // The request carries handle 0 because the peer assigns the handle in its reply.
    const Bytes request = packets::build_enip_header(packets::register_session_command, 0,
                                                     packets::register_session_payload());
    emit_packet(Direction::Sent, packets::register_session_command, 0, request);
    if (auto sent = stream_->write_all(request, deadline); !sent) {
        return fail(failure("Write RegisterSession failed", sent.error(), deadline));
    }
    auto header = read_header(*stream_, deadline, "Read RegisterSession header failed");
    if (!header) return fail(header.error());
    if (header->status != 0) {
        return fail(SessionError{
            fmt::format("RegisterSession failed with status 0x{:08X}", header->status)});
    }
    // The handle is stored before the body is read; if that read fails, fail() sets it back to 0.
    session_handle_ = header->session_handle;
    auto body = read_body(*stream_, *header, deadline, "Read RegisterSession body failed");
    if (!body) return fail(body.error());
    emit_packet(Direction::Received, header->command, header->session_handle,
                packets::encode_enip_packet(*header, *body));
    tandrel_log::debug("zq_enip", "EtherNet/IP session registered: handle=0x{:08X}",
                       session_handle_);
    return {};
}

// Dropping the stream directly, not through disconnect(), avoids sending an UnRegisterSession into
// a stream whose state is unknown.
std::expected<void, SessionError> EthernetIpClient::reopen(Deadline deadline) {
    stream_.reset();
    session_handle_ = 0;
    auto connected = connect(deadline);
    // Needed even though connect() handles the flag: once TCP is up connect() clears it, so a
    // registration that then fails would otherwise leave the next exchange with "Not connected"
    // and no new attempt.
    out_of_step_ = !connected;  // a failed attempt is tried again by the next exchange
    return connected;
}

std::expected<Bytes, SessionError> EthernetIpClient::send_rr_data(ByteView cip_request,
                                                                  Deadline deadline) {
    // The reconnect uses up part of this exchange's own deadline. It must come before the request
    // is built, because the new session has a new handle.
    if (out_of_step_) {
        if (auto reopened = reopen(deadline); !reopened) return std::unexpected(reopened.error());
    }
    const Bytes request = packets::build_enip_header(packets::send_rr_data_command, session_handle_,
                                                     packets::send_rr_data_payload(cip_request));
    emit_packet(Direction::Sent, packets::send_rr_data_command, session_handle_, request);
    if (!stream_) return std::unexpected(SessionError{"Not connected"});

    // Set before the first byte goes out, so each early return below leaves the mark in place
    // without having to set it. Only a fully read reply clears it.
    out_of_step_ = true;
    if (auto sent = stream_->write_all(request, deadline); !sent) {
        return std::unexpected(failure("Write SendRRData failed", sent.error(), deadline));
    }
    auto header = read_header(*stream_, deadline, "Read SendRRData header failed");
    if (!header) return std::unexpected(header.error());
    auto body = read_body(*stream_, *header, deadline, "Read SendRRData body failed");
    if (header->status != 0) {
        // The body is read all the same, so the next reply starts where it should.
        out_of_step_ = !body;
        // The peer's status is the error reported even if reading the body failed as well; the
        // failed read shows only in the flag, and the next exchange reconnects.
        return std::unexpected(
            SessionError{fmt::format("SendRRData ENIP status 0x{:08X}", header->status)});
    }
    if (!body) return std::unexpected(body.error());
    out_of_step_ = false;
    // The header's six fields fill all 24 bytes, so encoding the parsed header again gives the
    // observer the bytes that were received.
    emit_packet(Direction::Received, header->command, header->session_handle,
                packets::encode_enip_packet(*header, *body));

    auto reply = packets::cip_reply_of(*body);
    if (!reply) return std::unexpected(SessionError{reply.error()});
    // The reply is a view into the local body, so it has to be copied before returning.
    return Bytes(reply->begin(), reply->end());
}

std::expected<types::CipValue, SessionError> EthernetIpClient::read_tag(const std::string& name,
                                                                        std::uint16_t element_count,
                                                                        Deadline deadline) {
    auto reply = send_rr_data(packets::build_read_tag_request(name, element_count), deadline);
    if (!reply) return std::unexpected(reply.error());
    // A reply that cannot be parsed, or that carries a CIP error, was still read completely. The
    // stream stays usable and the next call needs no reconnect.
    auto value = packets::parse_read_tag_response(*reply);
    if (!value) return std::unexpected(SessionError{value.error()});
    return std::move(*value);
}

std::expected<void, SessionError> EthernetIpClient::write_tag(const std::string& name,
                                                              const types::CipValue& value,
                                                              std::uint16_t element_count,
                                                              Deadline deadline) {
    auto reply =
        send_rr_data(packets::build_write_tag_request(name, value, element_count), deadline);
    if (!reply) return std::unexpected(reply.error());
    if (auto ok = packets::parse_write_tag_response(*reply); !ok) {
        return std::unexpected(SessionError{ok.error()});
    }
    return {};
}

// The farewell is sent only if a stream exists and gets a time limit of its own. Clearing
// out_of_step_ matters too: a later exchange then answers "Not connected" instead of quietly
// opening the session again.
void EthernetIpClient::disconnect() {
    if (stream_) {
        const Bytes request =
            packets::build_enip_header(packets::un_register_session_command, session_handle_, {});
        emit_packet(Direction::Sent, packets::un_register_session_command, session_handle_,
                    request);
        (void)stream_->write_all(request, Clock::now() + step_timeout);
        (void)stream_->shutdown();
        stream_.reset();
    }
    session_handle_ = 0;
    out_of_step_ = false;
}

std::expected<void, ProtocolError> EnipClient::connect() {
    std::lock_guard lock(mutex_);
    auto connected = session_.connect(Clock::now() + step_timeout);
    if (connected) return {};
    // The text spells out the 5 seconds of step_timeout, so the two have to be changed together.
    if (connected.error().timed_out) {
        return std::unexpected(ProtocolError::timeout("EtherNet/IP connect timeout (5s)"));
    }
    return std::unexpected(ProtocolError::connection_failed(connected.error().text));
}

std::expected<std::vector<types::CipValue>, ProtocolError> EnipClient::read(
    std::span<const types::CipTag> tags) {
    std::lock_guard lock(mutex_);
    std::vector<types::CipValue> values;
    // Each tag gets a fresh deadline, so three tags may hold the lock for up to 15 seconds. A
    // failure discards the values already read, and an empty list succeeds without any traffic.
    for (const types::CipTag& tag : tags) {
        auto value = session_.read_tag(tag.name, tag.element_count, Clock::now() + step_timeout);
        if (!value && value.error().timed_out) {
            return std::unexpected(
                ProtocolError::timeout(fmt::format("Read timeout for tag '{}'", tag.name)));
        }
        if (!value) return std::unexpected(ProtocolError::read_failed(value.error().text));
        values.push_back(std::move(*value));
    }
    return values;
}

std::expected<void, ProtocolError> EnipClient::write(const types::CipTag& tag,
                                                     const types::CipValue& value) {
    std::lock_guard lock(mutex_);
    auto written =
        session_.write_tag(tag.name, value, tag.element_count, Clock::now() + step_timeout);
    if (written) return {};
    if (written.error().timed_out) {
        return std::unexpected(
            ProtocolError::timeout(fmt::format("Write timeout for tag '{}'", tag.name)));
    }
    return std::unexpected(ProtocolError::write_failed(written.error().text));
}

void EnipClient::disconnect() {
    // Waits for a running read or write to finish; it does not cut one short.
    std::lock_guard lock(mutex_);
    session_.disconnect();
}

void EnipClient::set_packet_sender(types::PacketSender sender) {
    std::lock_guard lock(mutex_);
    session_.set_packet_sender(std::move(sender));
}

}  // namespace zq_enip::client
