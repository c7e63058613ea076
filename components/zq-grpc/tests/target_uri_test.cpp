/*
 * Pins how grpc_target() maps an http address to a gRPC target and the exact wording it gives for
 * each address it refuses. Both tests walk a table and name the address in a failure.
 */
#include <gtest/gtest.h>
#include <zq_grpc/client.hpp>

using zq_grpc::client::grpc_target;

TEST(GrpcTarget, HttpAddressesBecomeTargets) {
    struct Case {
        const char* address;
        const char* target;
    };
    // The triple slash leaves the authority of the dns scheme empty, which means the default
    // resolver. A missing or empty port becomes 80, a lone trailing slash is dropped, the scheme
    // is matched without regard to case, and IPv6 hosts keep their brackets.
    const Case cases[] = {
        {"http://127.0.0.1:50051", "dns:///127.0.0.1:50051"},
        {"http://plc-7.local:50051", "dns:///plc-7.local:50051"},
        {"http://plc", "dns:///plc:80"},
        {"http://plc:", "dns:///plc:80"},
        {"http://plc:50051/", "dns:///plc:50051"},
        {"HTTP://plc:1", "dns:///plc:1"},
        {"http://[::1]:50051", "dns:///[::1]:50051"},
        {"http://[::1]", "dns:///[::1]:80"},
    };
    for (const Case& c : cases) {
        auto target = grpc_target(c.address);
        // A refusal here ends the whole test, so the rows after it are not tried.
        ASSERT_TRUE(target.has_value()) << c.address << ": " << target.error();
        EXPECT_EQ(*target, c.target) << c.address;
    }
}

TEST(GrpcTarget, EverythingElseIsRefusedWithAReason) {
    struct Case {
        const char* address;
        const char* error;
    };
    // The rows also fix which complaint wins. "host:50051" has no "://", so it gets the expected
    // form rather than an unsupported scheme `host`. The port is all that follows the first colon
    // after the host, hence `1:2`, and 65536 is one past the largest port. A path of "/" alone is
    // accepted above, but "/api" is not.
    const Case cases[] = {
        {"host:50051", "invalid address `host:50051`: expected http://host:port"},
        {"127.0.0.1:50051", "invalid address `127.0.0.1:50051`: expected http://host:port"},
        {"https://plc:50051",
         "invalid address `https://plc:50051`: unsupported scheme `https`, only http is supported"},
        {"unix:///tmp/socket",
         "invalid address `unix:///tmp/socket`: unsupported scheme `unix`, "
         "only http is supported"},
        {"http://", "invalid address `http://`: missing host"},
        {"http://:50051", "invalid address `http://:50051`: missing host"},
        {"http://plc:port", "invalid address `http://plc:port`: invalid port `port`"},
        {"http://plc:65536", "invalid address `http://plc:65536`: invalid port `65536`"},
        {"http://plc:-1", "invalid address `http://plc:-1`: invalid port `-1`"},
        {"http://plc:1:2", "invalid address `http://plc:1:2`: invalid port `1:2`"},
        {"http://plc,other:1", "invalid address `http://plc,other:1`: invalid host `plc,other`"},
        {"http://pl c:1", "invalid address `http://pl c:1`: invalid host `pl c`"},
        {"http://user@plc:1",
         "invalid address `http://user@plc:1`: user information is not "
         "supported"},
        {"http://plc:1/api",
         "invalid address `http://plc:1/api`: a path, query or fragment is "
         "not supported"},
        {"http://plc:1?x",
         "invalid address `http://plc:1?x`: a path, query or fragment is not "
         "supported"},
        {"http://[::1", "invalid address `http://[::1`: unclosed `[` in the host"},
        {"http://[zz]:1", "invalid address `http://[zz]:1`: invalid IPv6 address `zz`"},
        {"http://[::1]x", "invalid address `http://[::1]x`: unexpected `x` after the host"},
    };
    for (const Case& c : cases) {
        auto target = grpc_target(c.address);
        ASSERT_FALSE(target.has_value()) << c.address;
        // The whole message is compared, including the address quoted back as it was given, so
        // rewording an error means updating its row.
        EXPECT_EQ(target.error(), c.error) << c.address;
    }
}
