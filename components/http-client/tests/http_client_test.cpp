/*
 * Runs the client against loopback servers that play back scripted raw responses, so real sockets
 * and libcurl are exercised. get() creates a fresh client per call and flattens its result and the
 * chunks received into one Outcome, which the scripted-response tests compare whole. Only GET
 * requests are made.
 */
#include "http_client/http_client.hpp"

#include <gtest/gtest.h>
#include <test_support/loopback.hpp>
#include <test_support/scripted_http_server.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using http_client::HttpClient;
using http_client::HttpFailure;
using http_client::HttpLimits;
using http_client::HttpRequest;
using test_support::complete_response;
using test_support::ScriptedHttpServer;

// What one GET of the scripted answer came to: the status or the failure, and the body read.
struct Outcome {
    // Copied from a failure as well, so a 404 appears here; 0 means no response arrived.
    int status = 0;
    std::string failure;  // "stage: text", empty on success
    // Only what reached the sink; the body of an error status shows up in `failure`.
    std::string body;
    bool operator==(const Outcome&) const = default;
};

std::string stage_name(HttpFailure::Stage stage) {
    switch (stage) {
        case HttpFailure::Stage::Request:
            return "request";
        case HttpFailure::Stage::Status:
            return "status";
        case HttpFailure::Stage::Stream:
            return "stream";
    }
    return "";
}

Outcome get(const std::string& url, HttpLimits limits, bool follow_redirects = false) {
    auto client = HttpClient::create(limits);
    EXPECT_TRUE(client) << client.error();
    Outcome outcome;
    auto got =
        client->get({.url = url, .headers = {}, .body = {}, .follow_redirects = follow_redirects},
                    [&](std::string_view chunk) {
                        outcome.body += chunk;
                        return true;
                    });
    if (got) {
        outcome.status = *got;
    } else {
        outcome.status = got.error().status;
        // An empty text still leaves the separator, so a 302 without a body reads "status: ".
        outcome.failure = stage_name(got.error().stage) + ": " + got.error().text;
    }
    return outcome;
}

TEST(HttpClient, AnswersTheStatusStreamsTheBodyAndKeepsItsBounds) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        HttpLimits limits;
        Outcome expected;
    };
    // The bound lies between the sizes of the successful bodies: 6 bytes pass and 10 fail. The
    // 16-byte 404 body is kept all the same, since max_body binds successful responses only.
    const HttpLimits small{.connect = 10s, .total = 20s, .max_body = 8};
    const Case cases[] = {
        {"a body in two pieces",
         {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nabc", "def"},
         small,
         {200, "", "abcdef"}},
        {"no content",
         {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"},
         small,
         {204, "", ""}},
        {"an error status keeps its body",
         {complete_response("404 Not Found", R"({"error":"none"})")},
         small,
         {404, R"(status: {"error":"none"})", ""}},
        {"a body past the bound",
         {complete_response("200 OK", "0123456789")},
         small,
         {200, "stream: the response body is larger than 8 bytes", ""}},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server(c.pieces);
        EXPECT_EQ(get(server.base_url() + "/x", c.limits), c.expected) << c.what;
    }
}

TEST(HttpClient, FollowsARedirectOnlyWhenTheRequestAsks) {
    for (const bool follow : {false, true}) {
        // Created first because its address goes into the redirect's Location header.
        ScriptedHttpServer target({complete_response("200 OK", "moved here")});
        ScriptedHttpServer redirect({"HTTP/1.1 302 Found\r\nLocation: " + target.base_url() +
                                     "/new\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
        const Outcome expected =
            follow ? Outcome{200, "", "moved here"} : Outcome{302, "status: ", ""};
        EXPECT_EQ(get(redirect.base_url() + "/old", {}, follow), expected) << follow;
        // The 302 outcome alone would not prove that the target was left alone.
        EXPECT_EQ(target.was_contacted(), follow);
    }
}

TEST(HttpClient, ARefusedConnectionFailsBeforeAnyResponse) {
    const test_support::LoopbackSocket refusing(test_support::LoopbackSocket::Mode::refusing);
    const Outcome got = get(refusing.http_url(), {});
    EXPECT_EQ(got.status, 0);
    // Only the start is compared: the curl code's text comes first, and the detail after it may
    // vary with address and timing.
    EXPECT_TRUE(got.failure.starts_with("request: Couldn't connect to server")) << got.failure;
}

}  // namespace
