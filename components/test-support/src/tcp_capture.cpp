/*
 * Builds a pcap file in memory from payloads and has tshark decode it. Each payload becomes an
 * Ethernet/IPv4/TCP frame when it is added, so the order of the calls is the order of the
 * conversation. No handshake is recorded; the sequence numbers simply start at fixed values and
 * advance with the payloads.
 */
#include "test_support/tcp_capture.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace test_support {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Network byte order, highest byte first: 0x4500 in 2 bytes becomes 45 00.
void put_be(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_le32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Ones' complement sum of 16-bit words, with carries folded back in; `size` must be even and the
// checksum field still zero. For a client frame without payload the words add up to 0x9931, so the
// result is 0x66CE.
std::uint16_t ip_checksum(const std::uint8_t* header, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) sum += header[i] << 8 | header[i + 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

void TcpCapture::add(bool from_client, std::span<const std::uint8_t> payload) {
    const std::uint16_t client_port = 50000;
    const std::uint8_t client_ip = 1, server_ip = 2;
    // The destination address comes first, then the source, then the type for IPv4.
    Bytes frame{0x02, 0,   0, 0, 0, from_client ? server_ip : client_ip,
                0x02, 0,   0, 0, 0, from_client ? client_ip : server_ip,
                0x08, 0x00};
    const std::size_t ip_start = frame.size();
    put_be(frame, 0x4500, 2);
    // Total length of both 20-byte headers and the payload: 5 bytes of payload give 45. The field
    // has 16 bits, which leaves room for 65495 bytes of payload.
    put_be(frame, static_cast<std::uint32_t>(20 + 20 + payload.size()), 2);
    put_be(frame, 0, 4);       // identification, fragment
    put_be(frame, 0x4006, 2);  // TTL 64, TCP
    put_be(frame, 0, 2);       // checksum, filled below
    put_be(frame, 0x0A000000u | (from_client ? client_ip : server_ip), 4);
    put_be(frame, 0x0A000000u | (from_client ? server_ip : client_ip), 4);
    const std::uint16_t checksum = ip_checksum(&frame[ip_start], 20);
    frame[ip_start + 10] = static_cast<std::uint8_t>(checksum >> 8);
    frame[ip_start + 11] = static_cast<std::uint8_t>(checksum);
    // A reference, so that the addition below moves the sender's own counter. After the client
    // sends 10 bytes from 1000, the server's next frame carries sequence 5000 and acknowledges
    // 1010.
    std::uint32_t& seq = from_client ? client_seq_ : server_seq_;
    put_be(frame, from_client ? client_port : server_port_, 2);
    put_be(frame, from_client ? server_port_ : client_port, 2);
    put_be(frame, seq, 4);
    put_be(frame, from_client ? server_seq_ : client_seq_, 4);
    put_be(frame, 0x5018, 2);  // header length 20, PSH ACK
    put_be(frame, 0xFFFF, 2);  // window
    put_be(frame, 0, 4);       // checksum (not validated), urgent pointer
    frame.insert(frame.end(), payload.begin(), payload.end());
    seq += static_cast<std::uint32_t>(payload.size());
    packets_.push_back(std::move(frame));
}

std::vector<std::uint8_t> TcpCapture::file() const {
    Bytes out;
    // Readers learn the file's byte order from how this number is stored, so the other header
    // fields must be little-endian as well.
    put_le32(out, 0xA1B2C3D4);
    put_le32(out, 0x00040002);  // version 2.4
    put_le32(out, 0);
    put_le32(out, 0);
    put_le32(out, 65535);
    put_le32(out, 1);  // Ethernet
    // Invented timestamps, one second apart, keep the output the same from run to run.
    std::uint32_t second = 1;
    for (const Bytes& packet : packets_) {
        put_le32(out, second++);
        put_le32(out, 0);
        // Captured length and original length are equal, as no frame is cut short.
        put_le32(out, static_cast<std::uint32_t>(packet.size()));
        put_le32(out, static_cast<std::uint32_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

std::string tshark_decode(const TcpCapture& capture, const std::string& extra_options) {
    char path[] = "/tmp/wire-capture-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create a temporary capture file");
    ::close(fd);
    {
        // The block closes the stream, and so flushes the file, before tshark opens it.
        const Bytes bytes = capture.file();
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // The options go into the shell command unquoted, so one string can hold several. tshark's
    // error messages join the returned text.
    const std::string command =
        "tshark -n -r '" + std::string(path) + "' -V " + extra_options + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        ::pclose(pipe);
    }
    std::remove(path);
    return output;
}

}  // namespace test_support
