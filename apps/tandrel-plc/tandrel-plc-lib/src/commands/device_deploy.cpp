/*
 * Sends the last compiled program to a device as a binary image over HTTP. The program is copied
 * out of the shared state, checked for features a device cannot run, joined with its I/O mappings
 * and posted. Mappings come from the caller's rows or, when there are none, from well-known
 * variable names. The target's address and connected flag are updated only after the post has gone
 * through.
 */
#include "tandrel_plc_lib/commands/device_deploy.hpp"

#include "tandrel_plc_lib/commands/target_address.hpp"
#include "tandrel_plc_lib/state.hpp"

#include <fmt/format.h>
#include <http_client/http_client.hpp>
#include <json_io/shown_text.hpp>
#include <zq_plc_types/device_image.hpp>

#include <charconv>
#include <string>
#include <tuple>
#include <vector>

namespace tandrel_plc_lib::commands::target {

using http_client::HttpClient;
using http_client::HttpFailure;
using http_client::HttpLimits;
using http_client::HttpRequest;
using http_client::status_line;
namespace {

// A device image is small, but a device on a slow link may take a while to store it.
constexpr HttpLimits deploy_limits{std::chrono::seconds(10), std::chrono::seconds(60)};

// Reads the whole text as a decimal number, with one leading '+' allowed. Empty text, a minus
// sign, trailing characters and values above 4294967295 give nullopt.
std::optional<std::uint32_t> strict_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "relay3" gives pin 3, while "relay6" and a bare "relay" give none. The names are matched
// exactly, including their case.
std::optional<std::uint32_t> default_pin(std::string_view name) {
    if (name == "buzzer") return 6;
    if (name == "red") return 7;
    if (name == "green") return 8;
    if (name == "blue") return 9;
    if (name.starts_with("relay")) {
        auto number = strict_u32(name.substr(5));
        if (number && *number <= 5) return number;
    }
    return std::nullopt;
}

struct DeployArgs {
    std::string ip;
    std::vector<FrontendIoMapping> io_mappings;
};

constexpr std::tuple deploy_args{json_io::required("ip", &DeployArgs::ip),
                                 json_io::optional("ioMappings", &DeployArgs::io_mappings)};

}  // namespace

CommandResult deploy_to_target(const CommandCall& call) {
    auto args = call.arguments(deploy_args);
    if (!args) return std::unexpected(args.error());
    const std::string& ip = args->ip;
    const std::vector<FrontendIoMapping>& given = args->io_mappings;

    zq_plc_types::CompiledModule module;
    {
        // The lock is held just for the copy, so a compile can store its result while the slow
        // network transfer below is running.
        auto compiler = call.state.compiler->lock();
        if (!compiler->module) return std::unexpected("No compiled program. Click Build first.");
        module = *compiler->module;
    }
    if (zq_plc_types::calls_own_units(module)) {
        return std::unexpected(
            "Deploy failed: a device cannot run this program: it calls functions or function "
            "blocks of its own. Run it locally or on a runtime service.");
    }
    if (zq_plc_types::holds_aggregates(module)) {
        return std::unexpected(
            "Deploy failed: a device cannot run this program: it holds arrays or structures. Run "
            "it locally or on a runtime service.");
    }
    // One given row is enough to turn the automatic mappings off, even if its variable is not
    // found and the result is empty.
    auto mappings = given.empty() ? auto_gpio_mappings(module.variable_slots)
                                  : resolve_mappings(given, module.variable_slots);
    *call.state.io.mappings->lock() = frontend_cache(given);

    // The shared mappings have been replaced by now, so they keep the given rows even if a step
    // from here on fails.
    auto authority = target_authority(ip);
    if (!authority) return std::unexpected("Deploy failed: " + authority.error());
    std::vector<std::uint8_t> image = zq_plc_types::serialize_bytecode(module, mappings);
    auto client = HttpClient::create(deploy_limits);
    if (!client) return std::unexpected("Deploy failed: " + client.error());
    HttpRequest request{fmt::format("http://{}/api/deploy", *authority),
                        {{"Content-Type", "application/octet-stream"}},
                        std::string(image.begin(), image.end())};
    // The content of the reply is not needed, so the callback asks the client to stop at the first
    // piece of it.
    auto sent = client->post(request, [](std::string_view) { return false; });
    // Status and request failures return an error. A failure at the Stream stage has no branch of
    // its own and goes on to the success path, as the reply's body plays no part in the result.
    if (!sent) {
        const HttpFailure& failure = sent.error();
        if (failure.stage == HttpFailure::Stage::Status) {
            return std::unexpected(fmt::format("Deploy failed (HTTP {}): {}",
                                               status_line(failure.status),
                                               json_io::shown_text(failure.text)));
        }
        if (failure.stage == HttpFailure::Stage::Request) {
            return std::unexpected("Deploy failed: " + failure.text);
        }
    }
    *call.state.target.ip->lock() = ip;
    call.state.target.connected->store(true);
    return to_json(DeployResult{true, "Deployed successfully", image.size()});
}

// Text that is no plain number gives 0, the same as "0", so callers cannot tell the two apart.
std::uint32_t parse_device_address(std::string_view text) {
    return strict_u32(text).value_or(0);
}

// Rows name variables, but the device image refers to them by slot index: with slots "a" and "b",
// a row for "b" gets index 1. Rows with an unknown variable are left out, and the first slot wins
// if names repeat.
std::vector<zq_plc_types::IoMapping> resolve_mappings(
    const std::vector<FrontendIoMapping>& rows,
    const std::vector<zq_plc_types::VariableSlot>& slots) {
    std::vector<zq_plc_types::IoMapping> out;
    for (const FrontendIoMapping& row : rows) {
        auto slot = std::find_if(slots.begin(), slots.end(),
                                 [&](const auto& s) { return s.name == row.variable; });
        if (slot == slots.end()) continue;
        out.push_back({static_cast<std::uint32_t>(slot - slots.begin()),
                       parse_device_address(row.address), zq_plc_types::driver_code(row.driver_id),
                       static_cast<std::uint8_t>(row.direction == "input" ? 0 : 1)});
    }
    return out;
}

// Every mapping made here is an output (direction 1) on the "gpio" driver. For slots "x" and "red"
// the result is one mapping, from slot 1 to pin 7.
std::vector<zq_plc_types::IoMapping> auto_gpio_mappings(
    const std::vector<zq_plc_types::VariableSlot>& slots) {
    std::vector<zq_plc_types::IoMapping> out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (auto pin = default_pin(slots[i].name)) {
            out.push_back(
                {static_cast<std::uint32_t>(i), *pin, zq_plc_types::driver_code("gpio"), 1});
        }
    }
    return out;
}

}  // namespace tandrel_plc_lib::commands::target
