// Our S7 client against a real S7 server (snap7): values written by either side are seen by
// the other.
#include <gtest/gtest.h>

#include <zq_s7/client.hpp>

#include "snap7_server.hpp"
#include "tags.hpp"

namespace {

using s7_testing::Snap7Server;
using s7_testing::tag;
using zq_s7::client::S7Client;
using zq_s7::types::S7Area;
using zq_s7::types::S7DataType;
using zq_s7::types::S7Tag;
using zq_s7::types::S7Value;

TEST(S7AgainstSnap7, ClientReadsAndWritesTheServersAreas) {
    Snap7Server server;
    server.set("inputs", 2, "08");
    server.set("markers", 10, "1234");
    server.set("outputs", 4, "fffffffe");
    S7Client client;
    ASSERT_TRUE(client.connect({.host = "127.0.0.1", .port = server.port(), .rack = 0, .slot = 2}));
    EXPECT_GE(client.pdu_size().value_or(0), 240);

    const std::vector<S7Tag> tags{
        tag(S7Area::Inputs, S7DataType::Bit, 2, 3), tag(S7Area::Markers, S7DataType::Word, 10),
        tag(S7Area::Outputs, S7DataType::Dint, 4), tag(S7Area::Inputs, S7DataType::Byte, 2)};
    EXPECT_EQ(client.read(tags), (std::vector<S7Value>{true, std::uint16_t{0x1234},
                                                       std::int32_t{-2}, std::uint8_t{8}}));

    ASSERT_TRUE(client.write(tag(S7Area::Outputs, S7DataType::Bit, 0, 4), true));
    ASSERT_TRUE(client.write(tag(S7Area::Markers, S7DataType::Word, 20), std::uint16_t{0xBEEF}));
    ASSERT_TRUE(client.write(tag(S7Area::Markers, S7DataType::Dint, 30), std::int32_t{-5}));
    ASSERT_TRUE(client.write(tag(S7Area::Outputs, S7DataType::Byte, 9), std::uint8_t{0x5A}));
    EXPECT_EQ(server.get("outputs", 0, 1), "10");
    EXPECT_EQ(server.get("markers", 20, 2), "beef");
    EXPECT_EQ(server.get("markers", 30, 4), "fffffffb");
    EXPECT_EQ(server.get("outputs", 9, 1), "5a");
    client.disconnect();
}

}  // namespace
