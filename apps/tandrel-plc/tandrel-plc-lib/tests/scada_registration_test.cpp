// register_scada_device through the page against a loopback stand-in of a SCADA server.

#include "backend_fixture.hpp"
#include "tandrel_plc_lib/commands/target_discovery.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>
#include <json_io/write.hpp>
#include <test_support/child_process.hpp>
#include <test_support/process_memory.hpp>
#include <test_support/scripted_http_server.hpp>
#include <test_support/temp_dir.hpp>

#include <filesystem>

namespace tandrel_test {
namespace {

using test_support::ChildProcess;
using test_support::peak_resident_bytes;
using test_support::ScriptedHttpServer;

// Absolute path built from the source directory, so the tests find the script whatever directory
// they are started in.
const std::string server_script =
    std::string(TANDREL_SOURCE_DIR) + "/apps/tandrel-plc/tandrel-plc-lib/tests/scada_server.py";
// The command appends this path to the address it is given, so the expected request paths below
// end with it.
constexpr std::string_view devices = "/api/v1/tandrel-plc/devices";
constexpr auto start_limit = std::chrono::seconds(20);

// Each search resumes one character after the last match began, so overlapping matches would count
// too.
std::size_t count_of(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The stand-in server of scada_server.py; records each request it receives.
class ScadaServer {
  public:
    // Blocks until the script has printed its first line, so a constructed server already has a
    // known port. For "port 5123\n" the newline is at index 9, and substr(5, 4) gives "5123". Any
    // other first line throws, which fails the test at setup.
    explicit ScadaServer(std::vector<std::string> tls_files = {}) : process_(arguments(tls_files)) {
        std::string output = process_.read_until(
            [](const std::string& text) { return text.find('\n') != std::string::npos; },
            start_limit);
        if (!output.starts_with("port ")) throw std::runtime_error("no SCADA server: " + output);
        port_ = output.substr(5, output.find('\n') - 5);
    }

    // The scheme is only text put before the address. "https" makes sense only for a server that
    // was constructed with TLS files.
    std::string url(std::string_view scheme = "http") const {
        return fmt::format("{}://127.0.0.1:{}", scheme, port_);
    }

    // The n-th request received (1-based), waiting for it to arrive.
    json_io::Value request(std::size_t n) {
        // The marker begins with a newline, so it matches only at the start of a line; the newline
        // ending the port line serves the first request. Counting starts from the beginning of the
        // output each time, which relies on read_until returning everything printed so far.
        std::string output = process_.read_until(
            [&](const std::string& text) { return count_of(text, "\nrequest ") >= n; },
            start_limit);
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) {
            at = output.find("\nrequest ", at);
            if (at == std::string::npos)
                throw std::runtime_error("no request " + std::to_string(n));
            // Steps over the 9 characters of "\nrequest ", so that after the last round `at`
            // points at the JSON text, which runs to the end of that line.
            at += 9;
        }
        return *json_io::parse(output.substr(at, output.find('\n', at) - at));
    }

  private:
    // With no TLS files the script gets no further arguments. The TLS test passes the certificate
    // first and the key second, and that order is kept.
    static std::vector<std::string> arguments(const std::vector<std::string>& tls_files) {
        std::vector<std::string> argv{"/usr/bin/python3", server_script};
        argv.insert(argv.end(), tls_files.begin(), tls_files.end());
        return argv;
    }

    ChildProcess process_;
    std::string port_;
};

// The interval is a JSON value rather than a number, so tests can pass -1 or 2.5. Keep scada_url
// as the first insertion: the test of bad registrations erases the first entry and expects exactly
// that field to be missing.
json_io::Value registration(const std::string& scada_url, json_io::Value interval = 1000u) {
    json_io::Value r = json_io::Value::object();
    r.insert("scada_url", scada_url);
    r.insert("device_name", "Press 4");
    r.insert("device_url", "ws://press-4.local/ws/plc");
    r.insert("transport", "websocket");
    r.insert("interval_ms", std::move(interval));
    return r;
}

// Wraps the value under the command's argument name. It takes an object or an array, since the
// command reads both forms.
json_io::Value args_of(json_io::Value registration) {
    json_io::Value args = json_io::Value::object();
    args.insert("registration", std::move(registration));
    return args;
}

// The path tells the server what to answer: status 201 with body "object" becomes
// <base>/reply/201/object. The body is a name the script knows, not the text sent back.
std::string reply_url(std::string_view base, int status, std::string_view body) {
    return fmt::format("{}/reply/{}/{}", base, status, body);
}

// GoogleTest builds a new fixture for each test, so every test has its own server and its request
// numbers start at 1.
class ScadaRegistration : public BackendTest {
  protected:
    // Returns the reply without checking it, so the same helper serves accepted and refused
    // registrations.
    Reply register_at(const std::string& scada_url) {
        return page->call("register_scada_device", args_of(registration(scada_url)));
    }
    ScadaServer server;
};

TEST_F(ScadaRegistration, PostsTheDeviceAndAnswersTheServerJsonWithSortedKeys) {
    // Trailing slashes of the address are dropped.
    Reply reply = register_at(reply_url(server.url(), 201, "object") + "///");
    ASSERT_TRUE(reply.ok) << reply.error();
    // The compact text is compared whole, so key order is part of the check, in the nested
    // "details" object as well.
    EXPECT_EQ(json_io::write_compact(reply.value),
              R"({"details":{"area":1,"zone":"B"},"id":"dev-7","status":"registered"})");

    json_io::Value request = server.request(1);
    // The three slashes added to the address are gone, and the devices path follows "object" with
    // a single slash.
    EXPECT_EQ(request.find("path")->as_string(), fmt::format("/reply/201/object{}", devices));
    EXPECT_EQ(request.find("content_type")->as_string(), "application/json");
    // The names change on the way out: device_name is sent as "name" and device_url as "url".
    // scada_url itself is not in the body.
    EXPECT_EQ(request.find("body")->as_string(),
              R"({"interval_ms":1000,"name":"Press 4","transport":"websocket",)"
              R"("url":"ws://press-4.local/ws/plc"})");
}

TEST_F(ScadaRegistration, AnyJsonShapeIsAnswered) {
    Reply reply = register_at(reply_url(server.url(), 200, "array"));
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(json_io::write_compact(reply.value), R"([{"a":2,"b":1}])");
}

TEST_F(ScadaRegistration, StatusesOutsideSuccessNameTheStatusAndCarryTheBody) {
    struct Case {
        std::string path;
        std::string error;
    };
    // The message is built from the status code, its reason phrase and the body. With an empty
    // body it still ends in a colon and a space.
    const std::vector<Case> cases{
        {"/reply/500/error",
         "SCADA registration failed (HTTP 500 Internal Server Error): database is locked"},
        {"/reply/503/empty", "SCADA registration failed (HTTP 503 Service Unavailable): "},
        {"/nowhere", "SCADA registration failed (HTTP 404 Not Found): no such path"},
        // Redirects are not followed.
        {"/moved", "SCADA registration failed (HTTP 302 Found): "},
    };
    for (const Case& c : cases) {
        Reply reply = register_at(server.url() + c.path);
        ASSERT_FALSE(reply.ok) << c.path;
        EXPECT_EQ(reply.error(), c.error);
    }
    // Each case sends one request, so the redirect is request 4. The registration after it must be
    // request 5; a followed redirect would have taken that number.
    EXPECT_EQ(server.request(4).find("path")->as_string(), fmt::format("/moved{}", devices));
    Reply after = register_at(reply_url(server.url(), 200, "array"));
    EXPECT_EQ(server.request(5).find("path")->as_string(),
              fmt::format("/reply/200/array{}", devices));
}

TEST_F(ScadaRegistration, ASuccessWithoutJsonIsAnInvalidResponse) {
    // A success status is not enough: both an empty body and plain text fail as JSON, and are
    // reported with another prefix than a failed status.
    for (std::string_view body : {"empty", "text"}) {
        Reply reply = register_at(reply_url(server.url(), 200, body));
        ASSERT_FALSE(reply.ok) << body;
        EXPECT_TRUE(reply.error().starts_with("Invalid SCADA response: ")) << reply.error();
    }
}

TEST_F(ScadaRegistration, RefusesAddressesWithoutAnHttpSchemeAndSendsNothing) {
    std::string host = server.url().substr(7);
    // The scheme is matched in lower case only, and an address with nothing but slashes after the
    // scheme gets the same refusal. Most cases point at the live server, so a request sent by
    // mistake would be recorded.
    for (const std::string& address :
         {"HTTP://" + host, "Https://" + host, host, std::string("http://"),
          std::string("http:///"), std::string(""), "ftp://" + host}) {
        Reply reply = register_at(address);
        ASSERT_FALSE(reply.ok) << address;
        EXPECT_EQ(reply.error(), "SCADA URL must start with http:// or https://") << address;
    }
    // This accepted registration must be request 1, which shows that none of the refused addresses
    // led to a request.
    ASSERT_TRUE(register_at(reply_url(server.url(), 201, "object")).ok);
    EXPECT_EQ(server.request(1).find("path")->as_string(),
              fmt::format("/reply/201/object{}", devices));
}

TEST_F(ScadaRegistration, ReadsTheArrayFormAndRefusesBadRegistrations) {
    std::string url = reply_url(server.url(), 201, "object");
    json_io::Value as_array = json_io::Value::array();
    // The array form has no names, so position decides: SCADA address, device name, device
    // address, transport, interval.
    for (const char* text : {url.c_str(), "Press 4", "ws://press-4.local/ws/plc", "websocket"}) {
        as_array.push_back(text);
    }
    // Copied before the interval is added, so it stays at four elements while as_array grows to
    // the five that are required.
    json_io::Value short_array = as_array;
    // Differs from the 1000 that registration() uses, so the body checked below can only have got
    // it from the fifth element.
    as_array.push_back(250u);
    Reply reply = page->call("register_scada_device", args_of(as_array));
    ASSERT_TRUE(reply.ok) << reply.error();
    EXPECT_EQ(json_io::parse(server.request(1).find("body")->as_string())
                  ->find("interval_ms")
                  ->as_unsigned(),
              250u);

    json_io::Value long_array = as_array;
    long_array.push_back("extra");
    json_io::Value missing = registration(url);
    // Removes scada_url, the entry that registration() inserts first.
    missing.as_object().erase(missing.as_object().begin());
    const std::string prefix = "invalid args `registration` for command `register_scada_device`: ";
    // Every reason follows the same prefix. The interval must be an unsigned integer, so a
    // negative number and a fraction fail with different texts, as do an array that is too short
    // and one that is too long.
    const std::vector<std::pair<json_io::Value, std::string>> cases{
        {registration(url, -1), "invalid value: integer `-1`, expected u64"},
        {registration(url, 2.5), "invalid type: floating point `2.5`, expected u64"},
        {short_array, "invalid length 4, expected struct ScadaRegistration with 5 elements"},
        {long_array, "invalid length 6, expected fewer elements in array"},
        {missing, "missing field `scada_url`"},
    };
    for (const auto& [bad, reason] : cases) {
        Reply refused = page->call("register_scada_device", args_of(bad));
        ASSERT_FALSE(refused.ok) << reason;
        EXPECT_EQ(refused.error(), prefix + reason);
    }
}

// The chunk of a chunked body that a hostile server repeats for ever.
const std::string endless_chunk = fmt::format("4000\r\n{}\r\n", std::string(0x4000, 'x'));

// A chunked answer announces no total length, so the client can only find out that it is too long
// while reading. The blank line ends the headers, and chunks can follow directly.
std::string chunked_head(std::string_view status_line) {
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n",
        status_line);
}

// A server whose answer never ends, successful or not, is read only up to a bound.
TEST_F(BackendTest, ScadaRegistrationReadsEndlessAnswersOnlyUpToABound) {
    struct Case {
        std::string status;
        std::string error;
    };
    // The bound depends on the status. A success body must be complete to be parsed, so passing
    // 1048576 bytes (64 chunks of 16384) is an error of its own. An error body is only quoted, so
    // it is cut to 200 characters and marked with an ellipsis.
    const Case cases[] = {
        {"200 OK", "Invalid SCADA response: the response body is larger than 1048576 bytes"},
        {"500 Internal Server Error",
         "SCADA registration failed (HTTP 500 Internal Server Error): " + std::string(200, 'x') +
             "…"},
    };
    for (const Case& c : cases) {
        // The head goes out once; RepeatLast then repeats only the last part, the chunk.
        ScriptedHttpServer server({chunked_head(c.status), endless_chunk},
                                  ScriptedHttpServer::After::RepeatLast);
        Reply reply = page->call("register_scada_device", args_of(registration(server.base_url())));
        ASSERT_FALSE(reply.ok) << c.status;
        EXPECT_EQ(reply.error(), c.error) << c.status;
    }
    // The peak covers the whole process, not just this test, hence the wide margin of 1 GiB.
    EXPECT_LT(peak_resident_bytes(), std::size_t{1} << 30);
}

// A server that takes the request and never answers ends the registration at its time bound.
TEST(ScadaRegistrationBounds, AServerThatNeverAnswersEndsTheCall) {
    // The call below brings its own short limits, so this line is what checks that the default
    // total is set at all.
    EXPECT_GT(tandrel_plc_lib::commands::target::scada_registration_limits.total.count(), 0);
    ScriptedHttpServer silent({}, ScriptedHttpServer::After::Stall);
    tandrel_plc_lib::commands::target::ScadaRegistration registration{
        silent.base_url(), "Press 4", "ws://press-4.local/ws/plc", "websocket", 1000};
    // Called directly rather than through the page so that limits of half a second can be passed.
    // The last value, 1u << 20, is the same 1048576 bytes as in the test above.
    auto answer = tandrel_plc_lib::commands::target::register_scada_device(
        registration, {std::chrono::milliseconds(500), std::chrono::milliseconds(500), 1u << 20});
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("SCADA registration failed: Timeout was reached"))
        << answer.error();
    // The request did arrive, so the time ran out waiting for the answer and not while connecting.
    EXPECT_TRUE(silent.request().has_value());
}

// A server whose certificate nobody vouches for is not talked to.
TEST_F(BackendTest, ScadaRegistrationRefusesAnUntrustedCertificate) {
    const test_support::TempDir dir("scada-tls");
    const std::string certificate = dir / "cert.pem";
    const std::string key = dir / "key.pem";
    test_support::run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                               "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                               "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                               key, "-out", certificate});
    ASSERT_TRUE(std::filesystem::exists(certificate));
    {
        ScadaServer server({certificate, key});
        Reply reply =
            page->call("register_scada_device",
                       args_of(registration(reply_url(server.url("https"), 201, "object"))));
        ASSERT_FALSE(reply.ok);
        EXPECT_TRUE(reply.error().starts_with("SCADA registration failed: ")) << reply.error();
        // A refused connection could share the prefix checked above; the word "certificate" ties
        // the failure to the TLS check.
        EXPECT_NE(reply.error().find("certificate"), std::string::npos) << reply.error();
    }
}

}  // namespace
}  // namespace tandrel_test
