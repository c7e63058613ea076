/*
 * Converts the I/O panel's records to and from JSON. Driver settings and mappings go both ways,
 * with the same key names in read_value and to_json, so a change to one side needs the same change
 * on the other. Status and read results only go out to the page.
 */
#include "tandrel_plc_lib/commands/io.hpp"

namespace tandrel_plc_lib::commands::io {

// Protocol, host and port must be given whatever the protocol is. The settings that belong to
// single protocols are optional, so a configuration need not carry keys of a protocol it does not
// use.
json_io::Status read_value(const json_io::Value& v, IoDriverConfig& c, json_io::Origin origin) {
    return json_io::read_record(
        v, origin, "IoDriverConfig", json_io::required("protocol", c.protocol),
        json_io::required("host", c.host), json_io::required("port", c.port),
        json_io::optional("unit_id", c.unit_id),
        json_io::optional("opcua_endpoint_url", c.opcua_endpoint_url),
        json_io::optional("s7_rack", c.s7_rack), json_io::optional("s7_slot", c.s7_slot),
        json_io::optional("mqtt_topic_prefix", c.mqtt_topic_prefix),
        json_io::optional("mqtt_client_id", c.mqtt_client_id),
        json_io::optional("enip_tag_prefix", c.enip_tag_prefix));
}

// Here protocol_address is required, while the mapping rows of a deployment may leave it out.
json_io::Status read_value(const json_io::Value& v, IoMapping& m, json_io::Origin origin) {
    return json_io::read_record(v, origin, "IoMapping", json_io::required("variable", m.variable),
                                json_io::required("direction", m.direction),
                                json_io::required("address", m.address),
                                json_io::required("driver_id", m.driver_id),
                                json_io::required("protocol_address", m.protocol_address));
}

// Writes the protocol-specific settings too, whichever protocol is chosen, so the page gets the
// same set of keys for each driver.
json_io::Value to_json(const IoDriverConfig& c) {
    json_io::Value out = json_io::Value::object();
    out.insert("protocol", c.protocol);
    out.insert("host", c.host);
    out.insert("port", c.port);
    out.insert("unit_id", c.unit_id);
    out.insert("opcua_endpoint_url", c.opcua_endpoint_url);
    out.insert("s7_rack", c.s7_rack);
    out.insert("s7_slot", c.s7_slot);
    out.insert("mqtt_topic_prefix", c.mqtt_topic_prefix);
    out.insert("mqtt_client_id", c.mqtt_client_id);
    out.insert("enip_tag_prefix", c.enip_tag_prefix);
    return out;
}

json_io::Value to_json(const IoMapping& m) {
    json_io::Value out = json_io::Value::object();
    out.insert("variable", m.variable);
    out.insert("direction", m.direction);
    out.insert("address", m.address);
    out.insert("driver_id", m.driver_id);
    out.insert("protocol_address", m.protocol_address);
    return out;
}

namespace {
// Both branches are wrapped in Value because a string and nullptr have no common type. The error
// key thus stays present and is null when there is no error.
json_io::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json_io::Value(*text) : json_io::Value(nullptr);
}
}  // namespace

json_io::Value to_json(const IoStatus& s) {
    json_io::Value out = json_io::Value::object();
    out.insert("connected", s.connected);
    out.insert("protocol", s.protocol);
    out.insert("host", s.host);
    out.insert("port", s.port);
    out.insert("unit_id", s.unit_id);
    out.insert("error", text_or_null(s.error));
    return out;
}

// A failed read uses the same record as a good one, so the page must look at success before it
// uses value.
json_io::Value to_json(const IoReadResult& r) {
    json_io::Value out = json_io::Value::object();
    out.insert("success", r.success);
    out.insert("address", r.address);
    out.insert("value", r.value);
    out.insert("error", text_or_null(r.error));
    return out;
}

}  // namespace tandrel_plc_lib::commands::io
