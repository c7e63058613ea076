#pragma once
// Deployment to a device runtime: mapping rows to the device form, default pins, and the
// deploy_to_target command that posts the compact device image.

#include "tandrel_plc_lib/commands/deploy_records.hpp"
#include "tandrel_plc_lib/dispatcher.hpp"

#include <zq_plc_types/io_mapping.hpp>
#include <zq_plc_types/module.hpp>

#include <vector>

namespace tandrel_plc_lib::commands::target {

std::vector<zq_plc_types::IoMapping> resolve_mappings(
    const std::vector<FrontendIoMapping>& rows,
    const std::vector<zq_plc_types::VariableSlot>& slots);

std::vector<zq_plc_types::IoMapping> auto_gpio_mappings(
    const std::vector<zq_plc_types::VariableSlot>& slots);

// An unsigned 32-bit decimal: one leading "+", digits only, no overflow; otherwise 0.
std::uint32_t parse_device_address(std::string_view text);

CommandResult deploy_to_target(const CommandCall& call);

}  // namespace tandrel_plc_lib::commands::target
