#pragma once
// The PLC side of the S7 exchanges, for scripted loopback peers.

#include <test_support/hex.hpp>
#include <test_support/loopback_peer.hpp>
#include <zq_s7/frames.hpp>

namespace s7_testing {

using test_support::Bytes;
using test_support::hex;
using test_support::PeerConnection;

// One whole TPKT frame as received (empty when the client closed first).
inline Bytes read_frame(PeerConnection& peer) {
    Bytes frame = peer.read(4);
    if (frame.size() < 4) return {};
    const Bytes rest = peer.read((std::size_t{frame[2]} << 8 | frame[3]) - 4);
    frame.insert(frame.end(), rest.begin(), rest.end());
    return frame;
}

// The S7 PDU of a data frame.
inline Bytes read_job(PeerConnection& peer) {
    const Bytes frame = read_frame(peer);
    return frame.size() < 7 ? Bytes{} : Bytes(frame.begin() + 7, frame.end());
}

inline void send_pdu(PeerConnection& peer, const Bytes& pdu) {
    peer.send(zq_s7::client::frame_s7_pdu(pdu));
}

inline Bytes connection_confirm() {
    return hex("03 00 00 16 11 D0 00 01 00 02 00 C0 01 0A C1 02 01 00 C2 02 01 01");
}

inline Bytes setup_reply(std::uint16_t pdu_size) {
    Bytes pdu = hex("32 03 00 00 00 01 00 08 00 00 00 00 F0 00 00 01 00 01");
    pdu.push_back(static_cast<std::uint8_t>(pdu_size >> 8));
    pdu.push_back(static_cast<std::uint8_t>(pdu_size));
    return pdu;
}

// Answers the connection request and Setup Communication; returns the request frame.
inline Bytes accept_session(PeerConnection& peer, std::uint16_t pdu_size = 240) {
    Bytes request = read_frame(peer);
    peer.send(connection_confirm());
    read_job(peer);
    send_pdu(peer, setup_reply(pdu_size));
    return request;
}

// Acknowledge-data PDU answering the job `pdu_ref` with the given parameter and data parts.
inline Bytes ack_data(std::uint16_t pdu_ref, const Bytes& params, const Bytes& data) {
    Bytes pdu{0x32,
              0x03,
              0x00,
              0x00,
              static_cast<std::uint8_t>(pdu_ref >> 8),
              static_cast<std::uint8_t>(pdu_ref),
              static_cast<std::uint8_t>(params.size() >> 8),
              static_cast<std::uint8_t>(params.size()),
              static_cast<std::uint8_t>(data.size() >> 8),
              static_cast<std::uint8_t>(data.size()),
              0x00,
              0x00};
    pdu.insert(pdu.end(), params.begin(), params.end());
    pdu.insert(pdu.end(), data.begin(), data.end());
    return pdu;
}

inline std::uint16_t pdu_ref_of(const Bytes& job) {
    return job.size() < 6 ? 0 : static_cast<std::uint16_t>(job[4] << 8 | job[5]);
}

}  // namespace s7_testing
