/*
 * Registers a PLC device with a SCADA server by posting a small JSON body and returns the server's
 * JSON answer with its keys sorted. The base URL is trimmed and checked before anything is sent.
 * Failures at any step come back as one readable text, worded differently for a request that
 * failed and for an answer that could not be used.
 */
#include "tandrel_plc_lib/commands/target_discovery.hpp"

#include <fmt/format.h>
#include <http_client/http_client.hpp>
#include <json_io/parse.hpp>
#include <json_io/shown_text.hpp>
#include <json_io/write.hpp>

namespace tandrel_plc_lib::commands::target {

using http_client::HttpClient;
using http_client::HttpFailure;
using http_client::HttpLimits;
using http_client::HttpRequest;
using http_client::status_line;
namespace {

constexpr std::string_view devices_path = "/api/v1/tandrel-plc/devices";

// Makes room for devices_path, which begins with a slash: "host///" becomes "host", so the joined
// URL has no doubled slash. Text made only of slashes becomes empty.
std::string without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url);
}

// scada_url stays out of the body, since it only says where to post; the url key carries the
// device's own address.
std::string registration_body(const ScadaRegistration& r) {
    json_io::Value body = json_io::Value::object();
    body.insert("interval_ms", r.interval_ms);
    body.insert("name", r.device_name);
    body.insert("transport", r.transport);
    body.insert("url", r.device_url);
    return json_io::write_compact(body);
}

std::string failure_text(const HttpFailure& failure) {
    switch (failure.stage) {
        case HttpFailure::Stage::Request:
            return fmt::format("SCADA registration failed: {}", failure.text);
        case HttpFailure::Stage::Status:
            return fmt::format("SCADA registration failed (HTTP {}): {}",
                               status_line(failure.status), json_io::shown_text(failure.text));
        // Leaves the switch for the shared text below, which matches the wording for an answer
        // that does not parse: both concern the response, not the request.
        case HttpFailure::Stage::Stream:
            break;
    }
    return fmt::format("Invalid SCADA response: {}", json_io::shown_text(failure.text));
}

}  // namespace

std::expected<json_io::Value, std::string> register_scada_device(
    const ScadaRegistration& registration, const HttpLimits& limits) {
    auto client = HttpClient::create(limits);
    if (!client)
        return std::unexpected(fmt::format("SCADA registration failed: {}", client.error()));
    std::string base = without_trailing_slashes(registration.scada_url);
    if (!base.starts_with("http://") && !base.starts_with("https://")) {
        return std::unexpected("SCADA URL must start with http:// or https://");
    }
    HttpRequest request{fmt::format("{}{}", base, devices_path),
                        {{"Content-Type", "application/json"}},
                        registration_body(registration)};
    std::string answer;
    // The answer arrives in pieces and is joined first, because parsing needs the whole text.
    auto sent = client->post(request, [&](std::string_view chunk) {
        answer.append(chunk);
        return true;
    });
    if (!sent) return std::unexpected(failure_text(sent.error()));
    // Only the syntax is checked: any valid JSON value counts as success, and its fields are left
    // to the caller.
    auto value = json_io::parse(answer);
    if (!value)
        return std::unexpected(fmt::format("Invalid SCADA response: {}", value.error().message()));
    // Sorting makes the result independent of the order in which the server wrote its keys.
    json_io::sort_keys(*value);
    return std::move(*value);
}

}  // namespace tandrel_plc_lib::commands::target
