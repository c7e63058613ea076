/*
 * Connects one OPC UA session from a user-supplied configuration and moves tag values between JSON
 * and the server. connect checks the policy and mode texts, builds a client, finds a matching
 * endpoint and starts a background task that drives the session. The session and its task become
 * members once the connection is up, and read_tags and write_tag obtain the session through
 * session(), so they fail with "Not connected" before that point and after disconnect. Errors
 * travel as text in std::expected, and progress lines go to stderr.
 */
#include "zq_opcua/opcua_client.hpp"

#include "text_utils.hpp"
#include "zq_opcua/ua/client.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zq_opcua::opcua_client {
namespace {

// Used twice: as the step timeout of the stack and as the time the session task gets to connect.
// The messages spell out "10s" by hand, so they must change together with this value.
constexpr auto connect_timeout = std::chrono::seconds(10);
constexpr std::string_view connection_timeout_text =
    "Connection timeout after 10s — ensure server is reachable and the security policy/mode "
    "matches an endpoint it offers";
// Time the session task gets past the deadline to report the outcome it reached by then.
constexpr auto report_grace = std::chrono::seconds(1);

void progress(std::string_view line) {
    fmt::print(stderr, "[OPCUA-CLIENT] {}\n", line);
}

// Uses the error_code overload, so a missing temporary directory does not throw. That case, and a
// temporary path that is not valid UTF-8, fall back to a folder relative to the working directory.
std::filesystem::path certificate_store_folder() {
    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    auto folder = temp / "uaprobe-pki";
    if (error || !text_utils::is_utf8(folder.native())) return "./pki-client";
    return folder;
}

// A login needs both fields to be set and a user name that is more than white space. A name of two
// spaces therefore gives the default Login, while an empty password is accepted. The name is
// passed on untrimmed.
ua::Login login_of(const OpcUaConfig& config) {
    if (config.username && config.password && !text_utils::trimmed(*config.username).empty()) {
        return {*config.username, *config.password};
    }
    return {};
}

// ["first", "second"]
std::string bracketed(const std::vector<std::string>& texts) {
    // The opening bracket makes the size 1, so a size above 1 means a text was already written and
    // a comma is due. The texts a"b and c become ["a\"b", "c"].
    std::string out = "[";
    for (const auto& text : texts) {
        if (out.size() > 1) out += ", ";
        out += '"';
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

ua::ClientConfig stack_config() {
    ua::ClientConfig config;
    config.application_name = "Uaprobe Client";
    config.application_uri = "urn:uaprobe-client";
    config.certificate_store = certificate_store_folder();
    // The same URI fills the first two fields of the client description.
    config.session.client = {config.application_uri, config.application_uri,
                             config.application_name};
    config.step_timeout = connect_timeout;
    return config;
}

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a
    // huge number: -1 would become 18446744073709551615.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// Both security texts are checked before anything touches the network, so a misspelt setting fails
// at once with its own message. Members change at the very end, so a failed attempt leaves an
// earlier session and its task in place.
std::expected<void, std::string> OpcUaProtocolClient::connect(const OpcUaConfig& config) {
    auto login = login_of(config);
    auto known_policy = policy_uri(config.security_policy);
    if (!known_policy) return std::unexpected(known_policy.error());
    auto known_mode = parse_mode(config.security_mode);
    if (!known_mode) return std::unexpected(known_mode.error());
    const std::string& policy = *known_policy;
    const MessageSecurityMode mode = *known_mode;
    progress(fmt::format("Connecting to {} ({} / {})", config.endpoint_url, policy,
                         ua::mode_name(mode)));

    auto client = ua::UaClient::create(stack_config());
    if (!client) {
        auto problems = bracketed(client.error());
        progress(fmt::format("Failed to create client: {}", problems));
        return std::unexpected(fmt::format("Failed to create client: {}", problems));
    }
    progress("Client created, resolving matching endpoint...");

    auto session =
        client->connect_to_matching_endpoint(config.endpoint_url, policy, mode, std::move(login));
    if (!session) {
        progress(fmt::format("Failed to connect: {}", session.error().text()));
        return std::unexpected(fmt::format("Failed to connect: {}", session.error().text()));
    }
    progress("Session built, spawning event loop...");
    // The clock starts here, after the endpoint was resolved, so the time spent on that does not
    // count against these 10 seconds.
    auto deadline = ua::Clock::now() + connect_timeout;
    // The task stays local until the connection is confirmed; each early return below destroys it
    // together with the local session handle.
    auto task = std::make_optional<ua::SessionTask>(*session, deadline);
    progress("Event loop spawned, waiting for connection (10s timeout)...");

    // Waits up to 11 seconds in all. The result has two layers: no outcome at all means the task
    // reported nothing in time, and an outcome holds either success or the error. A missing
    // outcome and a reported timeout give the caller the same text.
    auto outcome = task->wait_for_connection(deadline + report_grace);
    if (!outcome || (!*outcome && outcome->error().status == ua::status::bad_timeout)) {
        progress("Connection timeout after 10s");
        return std::unexpected(std::string(connection_timeout_text));
    }
    if (!*outcome) {
        progress(fmt::format("Session not established: {}", outcome->error().text()));
        progress("wait_for_connection returned false");
        // The server's status (a refused certificate, a refused login) says what to fix.
        return std::unexpected(fmt::format("Connection failed — session reported not connected: {}",
                                           outcome->error().text()));
    }
    progress("Connected successfully!");
    session_ = std::move(*session);
    session_task_ = std::move(task);
    config_ = config;
    return {};
}

// Hands out a shared pointer, so a caller in the middle of a request keeps the session object
// alive even if disconnect drops the member meanwhile.
std::expected<std::shared_ptr<ua::Session>, std::string> OpcUaProtocolClient::session() const {
    if (!session_) return std::unexpected("Not connected");
    return session_;
}

// Returns one value per requested node, in the same order. A node id that does not parse, or a
// result without a value, gives a null value instead of failing the whole call; a failed read
// request does fail it.
std::expected<std::vector<OpcUaValue>, std::string> OpcUaProtocolClient::read_tags(
    const std::vector<OpcUaNode>& nodes) {
    auto session = this->session();
    if (!session) return std::unexpected(session.error());
    // Taken once from the local clock before the request, so the values of one call share it;
    // server timestamps are not used.
    auto timestamp = now_ms();

    ua::ReadRequest request;
    std::vector<bool> parsed;
    for (const auto& node : nodes) {
        auto id = parse_node_id(node.node_id);
        parsed.push_back(id.has_value());
        if (id) request.nodes.push_back(std::move(*id));
    }
    std::vector<ua::DataValue> results;
    // When no id parsed, nothing is sent and the nodes all come back as null.
    if (!request.nodes.empty()) {
        auto read = (*session)->read(request);
        if (!read) return std::unexpected(fmt::format("Read failed: {}", read.error().status));
        results = std::move(*read);
    }

    std::vector<OpcUaValue> values;
    std::size_t k = 0;
    // The results cover just the ids that parsed, so k walks them separately from i. For nodes A,
    // bad, C the request holds A and C: A takes results[0], bad stays null without moving k, and C
    // takes results[1].
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        OpcUaValue value{nodes[i].node_id, nodes[i].display_name, nullptr, timestamp};
        if (parsed[i] && k < results.size()) {
            if (results[k].value) value.value = variant_to_json(*results[k].value);
        }
        if (parsed[i]) ++k;
        values.push_back(std::move(value));
    }
    return values;
}

std::expected<void, std::string> OpcUaProtocolClient::write_tag(const OpcUaNode& node,
                                                                const OpcUaValue& value) {
    auto session = this->session();
    if (!session) return std::unexpected(session.error());
    // Unlike in read_tags, a bad node id is an error here, and so is a value that cannot be
    // converted to the node's data type. Both are found before anything is sent.
    auto id = parse_node_id(node.node_id);
    if (!id) return std::unexpected(fmt::format("Invalid node ID: {}", id.error()));
    auto variant = json_to_variant(value.value, node.data_type);
    if (!variant)
        return std::unexpected(fmt::format("Value conversion failed: {}", variant.error()));

    // The value alone: servers that do not grant a variable timestamp or status writes refuse a
    // data value carrying either with BadWriteNotSupported, whatever the value.
    ua::DataValue data{std::move(*variant), std::nullopt, std::nullopt, std::nullopt};
    auto results = (*session)->write({{std::move(*id), std::move(data)}});
    if (!results) return std::unexpected(fmt::format("Write failed: {}", results.error().status));
    // The service call can succeed while the server refuses the value itself, so the status of the
    // single written value is checked as well.
    if (!results->empty() && results->front().is_bad()) {
        return std::unexpected(fmt::format("Write rejected: {}", results->front()));
    }
    return {};
}

std::expected<void, std::string> OpcUaProtocolClient::disconnect() {
    // The task that drives the session ends before this object gives up its share of the session.
    // Resetting empty members does nothing, so a second call is harmless.
    session_task_.reset();
    session_.reset();
    return {};
}

}  // namespace zq_opcua::opcua_client
