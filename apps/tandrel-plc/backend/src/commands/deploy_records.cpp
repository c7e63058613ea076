/*
 * Reads the I/O mapping rows that come with a deployment, copies them into the backend's own
 * mapping type and writes the deployment's result as JSON.
 */
#include "tandrel_plc_lib/commands/deploy_records.hpp"

namespace tandrel_plc_lib::commands::target {

json_io::Status read_value(const json_io::Value& v, FrontendIoMapping& m, json_io::Origin origin) {
    return json_io::read_record(
        v, origin, "FrontendIoMapping", json_io::required("variable", m.variable),
        json_io::required("direction", m.direction), json_io::required("address", m.address),
        json_io::required("driver_id", m.driver_id),
        json_io::optional("protocol_address", m.protocol_address));
}

json_io::Value to_json(const DeployResult& r) {
    json_io::Value out = json_io::Value::object();
    out.insert("success", r.success);
    out.insert("message", r.message);
    // The key is written even without a count, with null as its value. Both branches are wrapped
    // because a number and nullptr have no common type.
    out.insert("byte_count",
               r.byte_count ? json_io::Value(*r.byte_count) : json_io::Value(nullptr));
    return out;
}

// Keeps the order and number of the rows. The braces fill IoMapping by position, so this order
// must follow its fields.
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
