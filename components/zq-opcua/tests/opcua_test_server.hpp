#pragma once
// The OPC UA server of the tests (opcua_test_server.js under node), started once per test
// process and stopped when the process ends.
//
//   auto& server = zq_opcua::testing::OpcUaTestServer::instance();   // starts it on first use
//   client.connect({server.endpoint_url(), ...});
//
// Namespace 2 holds Memory.7 (Double 1.5), Memory.8 (Int32 -42), Memory.9 (String "hello"),
// Memory.10 (Int64 5000000000), Memory.11 (UInt32 4000000000), Memory.12 (Double 2.5),
// Memory.13 (Boolean true), Memory.14 (Float 0.1), Memory.15 (Byte 200), Memory.16 (DateTime
// 2024-01-01), Memory.17 (Double NaN), Input.2.3 (Boolean true), Output.4 (Double 0),
// Memory.66 (every read Bad, no value), Output.5 (every write answered UncertainInitialValue)
// and Tap.LastWrite (see tapping_endpoint_url). Every one of them refuses a value write that
// carries a source or server timestamp with BadWriteNotSupported, before any type check.
// Logins: anonymous, and user "operator" with password "secret". Typed.Boolean, Typed.Int16, ...
// Typed.String hold one node per data type a write may name. Every security policy is offered in
// modes None, Sign and SignAndEncrypt, and every client certificate is accepted.

#include <test_support/child_process.hpp>
#include <test_support/temp_dir.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zq_opcua::testing {

class OpcUaTestServer {
  public:
    // The server of this process; a failure to start it fails the calling test.
    static OpcUaTestServer& instance();

    std::uint16_t port() const { return port_; }
    std::string endpoint_url() const;
    // The server, except that it never answers a request to create a session.
    std::string stalling_endpoint_url() const;
    // The server, except that it closes the connection of a request that names "Memory.4040".
    std::string dropping_endpoint_url() const;
    // The server, keeping the data value bytes of the last Write request sent through this URL;
    // the String node ns=2;s=Tap.LastWrite reads them as upper-case hexadecimal bytes separated
    // by blanks ("01 0B ...").
    std::string tapping_endpoint_url() const;
    // The server, except that the third Message chunk it sends on each connection (the answer to
    // the first request after ActivateSession) arrives with one byte flipped.
    std::string tampering_endpoint_url() const;
    // The server, except that the second Message chunk arrives again in place of the third.
    std::string replaying_endpoint_url() const;
    // The server, recording every block of bytes sent either way through this URL.
    std::string recording_endpoint_url() const;
    struct WireBlock {
        bool from_client;
        std::vector<std::uint8_t> bytes;
    };
    // What went through the recording URL so far, in order.
    std::vector<WireBlock> recorded_wire() const;

    ~OpcUaTestServer();

  private:
    OpcUaTestServer();
    void start();
    // Ends the server.
    void stop();

    test_support::TempDir folder_{"zq-opcua-server"};
    std::unique_ptr<test_support::ChildProcess> server_;
    std::uint16_t port_ = 0;
    std::uint16_t stall_port_ = 0;
    std::uint16_t drop_port_ = 0;
    std::uint16_t tap_port_ = 0;
    std::uint16_t tamper_port_ = 0;
    std::uint16_t replay_port_ = 0;
    std::uint16_t record_port_ = 0;
};

}  // namespace zq_opcua::testing
