/*
 * Holds the JSON form of a deployment's I/O mapping rows and of its result, and converts the rows
 * into the form kept in the shared I/O state. Reading and writing both go through field tables,
 * whose keys are the interface's names.
 */
#include "tandrel_plc_lib/commands/deploy_records.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::target {
namespace {

// Only "protocol_address" may be absent from a row.
constexpr std::tuple mapping_fields{
    json_io::required("variable", &FrontendIoMapping::variable),
    json_io::required("direction", &FrontendIoMapping::direction),
    json_io::required("address", &FrontendIoMapping::address),
    json_io::required("driver_id", &FrontendIoMapping::driver_id),
    json_io::optional("protocol_address", &FrontendIoMapping::protocol_address)};

constexpr std::tuple result_fields{json_io::required("success", &DeployResult::success),
                                   json_io::required("message", &DeployResult::message),
                                   json_io::required("byte_count", &DeployResult::byte_count)};

}  // namespace

json_io::Status read_value(const json_io::Value& v, FrontendIoMapping& m, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "FrontendIoMapping", m, mapping_fields);
}

json_io::Value to_json(const DeployResult& r) {
    return json_io::write_fields(r, result_fields);
}

// Keeps every row in its order, even one whose variable the program lacks; resolve_mappings is
// where such rows are dropped. The braces fill IoMapping by position, so their order must follow
// its members.
std::vector<io::IoMapping> frontend_cache(const std::vector<FrontendIoMapping>& rows) {
    std::vector<io::IoMapping> out;
    out.reserve(rows.size());
    for (const FrontendIoMapping& row : rows) {
        out.push_back(
            {row.variable, row.direction, row.address, row.driver_id, row.protocol_address});
    }
    return out;
}

}  // namespace tandrel_plc_lib::commands::target
