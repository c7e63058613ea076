/*
 * Pins the process-wide sender context to start at 1 and rise by one per header built; a header
 * built earlier in this process would break the test.
 */
#include <gtest/gtest.h>
#include <zq_enip/packets.hpp>

namespace {

using namespace zq_enip::packets;

TEST(EnipSenderContext, FirstHeaderOfTheProcessCarriesOne) {
    const Bytes first = build_enip_header(register_session_command, 0, register_session_payload());
    EXPECT_EQ(Bytes(first.begin() + 12, first.begin() + 20), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    const Bytes second = build_enip_header(un_register_session_command, 7, {});
    EXPECT_EQ(Bytes(second.begin() + 12, second.begin() + 20), (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
