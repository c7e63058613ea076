// The backend through its real transport: a WebSocket page talking to the loopback server.

#include "backend_fixture.hpp"
#include "served_program.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fmt/format.h>
#include <json_io/parse.hpp>

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>

using tandrel_test::BackendTest;
using tandrel_test::PageClient;
using tandrel_test::ServedProgram;

namespace {

// Parses JSON written in a test. The result is dereferenced unchecked, so the text has to be valid
// JSON.
json_io::Value args(std::string_view text) {
    return *json_io::parse(text);
}

}  // namespace

// With nothing compiled or configured, the two lists come back as empty arrays rather than null or
// an error.
TEST_F(BackendTest, FreshStateAnswers) {
    auto kind = page->call("get_target_kind");
    ASSERT_TRUE(kind.ok) << kind.error();
    EXPECT_EQ(kind.value, json_io::Value("WebSocket"));
    EXPECT_EQ(page->call("get_diagnostics").value, json_io::Value::array());
    EXPECT_EQ(page->call("get_io_mappings").value, json_io::Value::array());
}

TEST_F(BackendTest, NamesMatchWholeAndCaseSensitive) {
    // The near misses differ by one capital, one letter too few and one too many, so matching by
    // prefix or without regard to case would let one through. The empty name must get the same
    // reply.
    for (std::string_view name : {"compile_Source", "compile_sourc", "compile_sources", ""}) {
        auto reply = page->call(name);
        ASSERT_FALSE(reply.ok);
        EXPECT_EQ(reply.error(), fmt::format("Command {} not found", name));
    }
}

// A page's texts come back in an error by their start alone, control bytes escaped: a huge
// name makes no huge reply, and NULs show.
TEST_F(BackendTest, ErrorsQuoteOnlyTheStartOfThePagesTexts) {
    const std::string shown_200(200, 'n');
    // 8u << 20 is 8,388,608 bytes, of which the reply may repeat the first 200, followed by an
    // ellipsis.
    auto reply = page->call(std::string(8u << 20, 'n'));
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), "Command " + shown_200 + "… not found");
    // The length is given because building the string from the literal alone would stop at the NUL
    // and send just "a".
    reply = page->call(std::string("a\0b\nc", 5));
    EXPECT_EQ(reply.error(), "Command a\\0b\\nc not found");

    json_io::Value args = json_io::Value::object();
    args.insert("kind", std::string(8u << 20, 'k'));
    reply = page->call("set_target_kind", args);
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(),
              "invalid args `kind` for command `set_target_kind`: unknown variant `" +
                  std::string(200, 'k') + "…`, expected `WebSocket` or `Grpc`");
}

TEST_F(BackendTest, ArgumentFailuresNameKeyCommandAndReason) {
    struct Case {
        const char* args;
        const char* error;  // empty: accepted
    };
    // Each rejected case stops at a different stage: key absent, unknown name, wrong JSON type,
    // then a map with two keys where one is expected. The accepted ones show that a single-key map
    // also names a variant and that unknown keys are ignored.
    const Case cases[] = {
        {"{}",
         "invalid args `kind` for command `set_target_kind`: command set_target_kind missing "
         "required key kind"},
        {R"({"kind":"grpc"})",
         "invalid args `kind` for command `set_target_kind`: unknown variant `grpc`, expected "
         "`WebSocket` or `Grpc`"},
        {R"({"kind":5})",
         "invalid args `kind` for command `set_target_kind`: invalid type: integer `5`, expected "
         "string or map"},
        {R"({"kind":{"Grpc":null,"WebSocket":null}})",
         "invalid args `kind` for command `set_target_kind`: invalid value: map, expected map "
         "with a single key"},
        {R"({"kind":{"Grpc":null},"extra":1})", ""},
        {R"({"kind":"WebSocket","kind":"Grpc"})", ""},  // the last of a repeated key counts
    };
    for (const Case& c : cases) {
        auto reply = page->call("set_target_kind", args(c.args));
        if (*c.error == '\0') {
            EXPECT_TRUE(reply.ok) << c.args << ": " << reply.error();
            // Both accepted cases must leave Grpc behind. For the repeated key this is what tells
            // last from first: had the first counted, the kind would now be WebSocket.
            EXPECT_EQ(page->call("get_target_kind").value, json_io::Value("Grpc"));
        } else {
            ASSERT_FALSE(reply.ok) << c.args;
            EXPECT_EQ(reply.error(), c.error) << c.args;
        }
    }
}

TEST_F(BackendTest, MalformedMessageIsAnsweredAndTheConnectionStaysUsable) {
    // In order: text that is not JSON, JSON that is not an object, an object without a command,
    // and a command that is not a string.
    for (std::string bad : {"{not json", "[1,2]", R"({"id":3})", R"({"id":4,"cmd":7})"}) {
        auto reply = page->call_raw(bad);
        ASSERT_FALSE(reply.ok) << bad;
        EXPECT_TRUE(reply.error().starts_with("malformed message")) << reply.error();
    }
    EXPECT_TRUE(page->call("get_target_kind").ok);
}

TEST_F(BackendTest, RepliesEchoTheIdAsGiven) {
    // Several of these ids do not survive a trip through a numeric type: 18446744073709551616 is
    // 2^64, one more than an unsigned 64-bit integer holds, and 0.10000000000000000001 loses its
    // last digits as a double. The echo therefore has to keep the id's own text.
    const char* ids[] = {R"("abc")",
                         "123456789012345678901234567890",
                         "18446744073709551616",
                         "0.10000000000000000001",
                         "-7",
                         R"({"n":[1,2]})",
                         "null"};
    for (const char* id : ids) {
        for (const char* cmd : {"get_target_kind", "no_such_command"}) {
            // Doubled braces are fmt's escape for a literal one, so the id "-7" gives
            // {"id":-7,"cmd":"get_target_kind"}. The id is pasted in as raw JSON, which is why the
            // string id in the list carries its own quotes.
            auto reply = page->call_raw(fmt::format(R"({{"id":{},"cmd":"{}"}})", id, cmd));
            // Comparing just the start lets one check cover both the successful reply and the
            // failed one, which differ after the id.
            EXPECT_TRUE(reply.text.starts_with(fmt::format(R"({{"id":{},)", id)))
                << id << " " << cmd << ": " << reply.text;
        }
    }
    // The id is echoed even when the rest of the message is malformed. The spaces around it are
    // dropped, but its twenty digits stay as they were.
    auto bad = page->call_raw(R"({"id":  99999999999999999999 ,"cmd":7})");
    EXPECT_TRUE(bad.text.starts_with(R"({"id":99999999999999999999,"err":)")) << bad.text;
}

TEST_F(BackendTest, LargeMessagesPass) {
    json_io::Value big = json_io::Value::object();
    big.insert("kind", "Grpc");
    // The padding key is not an argument of the command; it is there to push the message past 8
    // MiB.
    big.insert("padding", std::string(8u << 20, 'x'));
    auto reply = page->call("set_target_kind", big);
    EXPECT_TRUE(reply.ok) << reply.error();
}

TEST_F(BackendTest, EventsEmittedBeforeAReplyArriveBeforeItInOrder) {
    for (int i = 0; i < 50; ++i) {
        // Emitted straight from the test's thread, before the call is sent, so all 50 are already
        // due when the reply is made.
        backend->events().emit("runtime-state", json_io::Value(i));
    }
    auto reply = page->call("get_target_kind");
    ASSERT_TRUE(reply.ok);
    // Stops the test on a wrong count, since the loop below indexes up to 49.
    ASSERT_EQ(reply.events_before.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(reply.events_before[i].name, "runtime-state");
        EXPECT_EQ(reply.events_before[i].payload, json_io::Value(i));
    }
}

TEST_F(BackendTest, RefusesUpgradesWithoutTokenOrFromForeignHostOrOrigin) {
    std::uint16_t port = backend->port();
    std::string token = tandrel_test::token_of(backend->page_url());
    EXPECT_FALSE(PageClient::connect(port, "").has_value());
    // The right token with one character added: a check that compared only the beginning would
    // accept it.
    EXPECT_FALSE(PageClient::connect(port, token + "0").has_value());
    EXPECT_FALSE(PageClient::connect(port, token, fmt::format("rebound.example:{}", port)));
    EXPECT_FALSE(PageClient::connect(port, token, {}, "http://evil.example").has_value());
    // The same token with the default host and origin is accepted, so the refusals above come from
    // the one part each of them changed.
    EXPECT_TRUE(PageClient::connect(port, token).has_value());
}

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Makes one GET on a connection of its own. The socket always goes to the loopback address while
// the Host header is whatever the caller passes, which is how a rebound name is imitated. The
// calls take no error code, so a failed connection or read throws and fails the test.
http::response<http::string_body> http_get(std::uint16_t port, std::string target,
                                           std::string host) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::address_v4::loopback(), port});
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, host);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return response;
}

}  // namespace

// Sends a request as raw text and reads the answer; fails when the connection is reset or
// closed before a whole answer arrives.
std::expected<http::response<http::string_body>, std::string> raw_request(std::uint16_t port,
                                                                          const std::string& text) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    beast::error_code ec;
    socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
    // The whole request is written before anything is read, so a server that answers early must
    // still let the client finish sending; a reset on the way comes back as the error text.
    if (!ec) boost::asio::write(socket, boost::asio::buffer(text), ec);
    if (ec) return std::unexpected(ec.message());
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response, ec);
    if (ec) return std::unexpected(ec.message());
    return response;
}

TEST_F(BackendTest, OverlongRequestsAndOtherMethodsAreAnsweredNotReset) {
    const std::uint16_t port = backend->port();
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", port);
    std::string many_headers;
    // The 2000 lines add up to 39,780 bytes, though each header is short by itself.
    for (int i = 0; i < 2000; ++i) many_headers += fmt::format("X-Filler-{}: {}\r\n", i, i);
    struct Case {
        std::string request;
        int status;
    };
    // Each request is complete, with the blank line that ends its headers, and bodies match their
    // Content-Length. The PUT sends all 100,000 bytes to a method that is refused, and BREW is no
    // standard method yet gets 405 like the others. The last case shows that an ordinary GET built
    // the same way succeeds.
    const Case cases[] = {
        {"GET /" + std::string(64u << 10, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
        {"GET / HTTP/1.1\r\n" + host + many_headers + "\r\n", 431},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 405},
        {"PUT /index.html HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n" +
             std::string(100000, 'x'),
         405},
        {"DELETE / HTTP/1.1\r\n" + host + "\r\n", 405},
        {"BREW / HTTP/1.1\r\n" + host + "\r\n", 405},
        {"GET /index.html HTTP/1.1\r\n" + host + "\r\n", 200},
    };
    for (const Case& c : cases) {
        auto response = raw_request(port, c.request);
        ASSERT_TRUE(response.has_value()) << c.request.substr(0, 40) << ": " << response.error();
        EXPECT_EQ(response->result_int(), c.status) << c.request.substr(0, 40);
    }
    // The fixture's page was connected throughout, and its connection must have outlived the
    // refused requests.
    EXPECT_TRUE(page->call("get_target_kind").ok);
}

TEST(Serve, PrintsThePageUrlFirstAndServesThePageWithItsPolicy) {
    auto program = ServedProgram::start();
    ASSERT_TRUE(program.has_value()) << program.error();
    const std::uint16_t port = program->port();

    auto page = http_get(port, "/index.html", fmt::format("127.0.0.1:{}", port));
    EXPECT_EQ(page.result_int(), 200);
    EXPECT_NE(page.body().find("<title>Tandrel PLC</title>"), std::string::npos);
    auto policy = page["Content-Security-Policy"];
    // Beast's string type is rewrapped as std::string_view so that find and npos belong to the
    // same type.
    EXPECT_NE(std::string_view(policy.data(), policy.size()).find("script-src 'self'"),
              std::string_view::npos);
    // The Host check applies to plain page requests too: a foreign name gets 403, whereas a
    // missing file under the right name gets 404.
    EXPECT_EQ(http_get(port, "/", fmt::format("rebound.example:{}", port)).result_int(), 403);
    EXPECT_EQ(http_get(port, "/nothing.js", fmt::format("127.0.0.1:{}", port)).result_int(), 404);

    kill(program->pid(), SIGTERM);
    const auto status = program->wait_exit(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    // WEXITSTATUS means something only after WIFEXITED: a program killed by the signal, instead of
    // handling it and returning 0, fails here.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST(Serve, StartUpFailuresExitWith101AndAMessage) {
    // popen with "r" captures standard output alone, so 2>&1 is needed to see a message printed to
    // standard error.
    std::string command = TANDREL_BINARY_DIR "/apps/tandrel-plc/tandrel-plc --no-such-option 2>&1";
    FILE* run = popen(command.c_str(), "r");
    ASSERT_NE(run, nullptr);
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, run), nullptr);
    // pclose returns a wait status, not the exit code itself, hence WEXITSTATUS below.
    int status = pclose(run);
    EXPECT_NE(std::string(line).find("unknown option"), std::string::npos);
    EXPECT_EQ(WEXITSTATUS(status), 101);
}

// Registers a plugin whose one command throws, then calls it through a real page connection. The
// exception must become the error of that call, its text after "task failed: ", and the same
// connection must go on answering.
TEST(Backend, ACallThatEndsAbnormallyFailsAloneAndTheBackendGoesOn) {
    auto plugins = std::make_shared<tandrel_shell::PluginRegistry>();
    tandrel_shell::Plugin failing{"test", {}};
    failing.commands["boom"] = [](const json_io::Value&,
                                  const tandrel_shell::EventSink&) -> tandrel_shell::PluginResult {
        throw std::runtime_error("boom");
    };
    // The plugin is added before the registry is handed to the backend, so the command is there
    // from the first call.
    ASSERT_TRUE(plugins->add(std::move(failing)).has_value());
    auto backend =
        tandrel_plc_lib::Backend::start({0, tandrel_shell::embedded_assets(), "", plugins});
    ASSERT_TRUE(backend.has_value()) << backend.error();
    auto page =
        PageClient::connect((*backend)->port(), tandrel_test::token_of((*backend)->page_url()));
    ASSERT_TRUE(page.has_value()) << page.error();
    auto reply = (*page)->call("plugin:test|boom");
    ASSERT_FALSE(reply.ok);
    EXPECT_EQ(reply.error(), "task failed: boom");
    // A known plugin with an unknown command gives the ordinary not-found text, quoting the full
    // name with its prefix.
    EXPECT_EQ((*page)->call("plugin:test|missing").error(),
              "Command plugin:test|missing not found");
    EXPECT_TRUE((*page)->call("get_target_kind").ok);
}
