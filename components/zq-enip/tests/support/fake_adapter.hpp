#pragma once
// The adapter side of EtherNet/IP exchanges, for scripted loopback peers. Everything it reads
// and sends can be recorded in a capture for tshark.

#include <test_support/hex.hpp>
#include <test_support/loopback_peer.hpp>
#include <test_support/tcp_capture.hpp>
#include <zq_enip/packets.hpp>

namespace enip_testing {

using test_support::Bytes;
using test_support::hex;
using test_support::PeerConnection;
using zq_enip::packets::EnipHeader;

struct Packet {
    EnipHeader header;
    Bytes payload;
};

class Adapter {
  public:
    explicit Adapter(PeerConnection& peer, test_support::TcpCapture* capture = nullptr)
        : peer_(peer), capture_(capture) {}

    // The next packet from the client; a header of command 0 when it closed first.
    Packet read() {
        const Bytes head = peer_.read(zq_enip::packets::header_size);
        if (head.size() < zq_enip::packets::header_size) return {};
        Packet packet{zq_enip::packets::parse_enip_header(
                          std::span<const std::uint8_t, zq_enip::packets::header_size>(
                              head.data(), zq_enip::packets::header_size)),
                      {}};
        packet.payload = peer_.read(packet.header.length);
        if (capture_)
            capture_->client_sent(
                zq_enip::packets::encode_enip_packet(packet.header, packet.payload));
        return packet;
    }

    // Answers `request` with the same command and sender context.
    void answer(const Packet& request, const Bytes& payload, std::uint32_t status = 0,
                std::uint32_t session_handle = 0) {
        EnipHeader header = request.header;
        header.length = static_cast<std::uint16_t>(payload.size());
        header.status = status;
        if (session_handle != 0) header.session_handle = session_handle;
        send(zq_enip::packets::encode_enip_packet(header, payload));
    }

    void send(const Bytes& bytes) {
        peer_.send(bytes);
        if (capture_) capture_->server_sent(bytes);
    }

    // Reads RegisterSession and grants `handle`; returns the request.
    Packet register_session(std::uint32_t handle = 0x11223344) {
        Packet request = read();
        answer(request, zq_enip::packets::register_session_payload(), 0, handle);
        return request;
    }

    // Reads one SendRRData and answers it with `cip_reply`; returns the CIP request.
    Bytes serve(const Bytes& cip_reply) {
        const Packet request = read();
        answer(request, rr_data_body(cip_reply));
        return cip_request_of(request);
    }

    static Bytes rr_data_body(const Bytes& cip_reply) {
        Bytes body = hex("00 00 00 00 00 00 02 00 00 00 00 00 B2 00");
        body.push_back(static_cast<std::uint8_t>(cip_reply.size()));
        body.push_back(static_cast<std::uint8_t>(cip_reply.size() >> 8));
        body.insert(body.end(), cip_reply.begin(), cip_reply.end());
        return body;
    }

    static Bytes cip_request_of(const Packet& request) {
        return request.payload.size() < 16
                   ? Bytes{}
                   : Bytes(request.payload.begin() + 16, request.payload.end());
    }

    PeerConnection& peer() { return peer_; }

  private:
    PeerConnection& peer_;
    test_support::TcpCapture* capture_;
};

}  // namespace enip_testing
