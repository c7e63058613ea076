/*
 * Runs refuse_upgrade over a table of requests against one token and port, then looks at the
 * tokens make_token gives. A request passes when its path, token, host and origin are all right
 * together.
 */
#include "tandrel_shell/access.hpp"

#include <gtest/gtest.h>

using tandrel_shell::refuse_upgrade;
using tandrel_shell::UpgradeRequest;

TEST(Access, UpgradeNeedsTokenLoopbackHostAndOwnOrigin) {
    struct Case {
        const char* what;
        UpgradeRequest request;
        bool accepted;
    };
    // Each request lists target, Host and Origin. Every refused row differs from the first row in
    // just one of them, so a wrong acceptance points at the check that let it through.
    const Case cases[] = {
        {"ours", {"/ipc?token=t0k", "127.0.0.1:4000", "http://127.0.0.1:4000"}, true},
        {"localhost", {"/ipc?token=t0k", "localhost:4000", "http://localhost:4000"}, true},
        {"token among others",
         {"/ipc?a=1&token=t0k", "127.0.0.1:4000", "http://127.0.0.1:4000"},
         true},
        {"no token", {"/ipc", "127.0.0.1:4000", "http://127.0.0.1:4000"}, false},
        {"wrong token", {"/ipc?token=t0K", "127.0.0.1:4000", "http://127.0.0.1:4000"}, false},
        {"token prefix", {"/ipc?token=t0", "127.0.0.1:4000", "http://127.0.0.1:4000"}, false},
        {"other path", {"/other?token=t0k", "127.0.0.1:4000", "http://127.0.0.1:4000"}, false},
        {"rebound host", {"/ipc?token=t0k", "evil.example:4000", "http://127.0.0.1:4000"}, false},
        {"other port", {"/ipc?token=t0k", "127.0.0.1:4001", "http://127.0.0.1:4000"}, false},
        {"no host", {"/ipc?token=t0k", std::nullopt, "http://127.0.0.1:4000"}, false},
        {"foreign origin", {"/ipc?token=t0k", "127.0.0.1:4000", "http://evil.example"}, false},
        {"no origin", {"/ipc?token=t0k", "127.0.0.1:4000", std::nullopt}, false},
    };
    for (const Case& c : cases) {
        // refuse_upgrade answers a value when it refuses and nothing when it accepts, hence the
        // negation.
        EXPECT_EQ(!refuse_upgrade(c.request, "t0k", 4000).has_value(), c.accepted) << c.what;
    }
}

TEST(Access, TokensAreFreshAndLong) {
    auto a = tandrel_shell::make_token();
    auto b = tandrel_shell::make_token();
    EXPECT_EQ(a.size(), 48u);
    EXPECT_NE(a, b);
}
