#pragma once
// Writes application frames as a pcap capture of one TCP conversation, so that tshark's
// dissectors can judge the bytes our clients send and our test peers answer.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

class TcpCapture {
  public:
    explicit TcpCapture(std::uint16_t server_port) : server_port_(server_port) {}

    void client_sent(std::span<const std::uint8_t> payload) { add(true, payload); }
    void server_sent(std::span<const std::uint8_t> payload) { add(false, payload); }
    // The whole capture file: pcap header and one Ethernet/IPv4/TCP packet per frame.
    std::vector<std::uint8_t> file() const;

  private:
    void add(bool from_client, std::span<const std::uint8_t> payload);

    std::uint16_t server_port_;
    std::uint32_t client_seq_ = 1000;
    std::uint32_t server_seq_ = 5000;
    std::vector<std::vector<std::uint8_t>> packets_;
};

// Writes the capture to a fresh temporary file and returns tshark's verbose decoding of it
// (`tshark -r <file> -V` plus any extra options).
std::string tshark_decode(const TcpCapture& capture, const std::string& extra_options = "");

}  // namespace test_support
