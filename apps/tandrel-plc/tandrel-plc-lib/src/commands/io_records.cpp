/*
 * Translates the I/O records to and from JSON through tables that pair each key with a member. The
 * driver configuration and the mapping are read and written with the same table, so both
 * directions agree on the keys. The status and the read result are answers only and have no reader
 * here.
 */
#include "tandrel_plc_lib/commands/io.hpp"

#include <json_io/record.hpp>

#include <tuple>

namespace tandrel_plc_lib::commands::io {
namespace {

// Protocol, host and port must be present for every protocol; the rest may be left out. Because
// the table serves both directions, renaming a key also stops JSON written under the old name from
// being read as before.
constexpr std::tuple driver_config_fields{
    json_io::required("protocol", &IoDriverConfig::protocol),
    json_io::required("host", &IoDriverConfig::host),
    json_io::required("port", &IoDriverConfig::port),
    json_io::optional("unit_id", &IoDriverConfig::unit_id),
    json_io::optional("opcua_endpoint_url", &IoDriverConfig::opcua_endpoint_url),
    json_io::optional("s7_rack", &IoDriverConfig::s7_rack),
    json_io::optional("s7_slot", &IoDriverConfig::s7_slot),
    json_io::optional("mqtt_topic_prefix", &IoDriverConfig::mqtt_topic_prefix),
    json_io::optional("mqtt_client_id", &IoDriverConfig::mqtt_client_id),
    json_io::optional("enip_tag_prefix", &IoDriverConfig::enip_tag_prefix)};

// All five keys are required, so a mapping that lacks one is refused rather than filled in with a
// default.
constexpr std::tuple mapping_fields{
    json_io::required("variable", &IoMapping::variable),
    json_io::required("direction", &IoMapping::direction),
    json_io::required("address", &IoMapping::address),
    json_io::required("driver_id", &IoMapping::driver_id),
    json_io::required("protocol_address", &IoMapping::protocol_address)};

// This table is only used for writing, so "required" makes no demand on any input here.
constexpr std::tuple status_fields{json_io::required("connected", &IoStatus::connected),
                                   json_io::required("protocol", &IoStatus::protocol),
                                   json_io::required("host", &IoStatus::host),
                                   json_io::required("port", &IoStatus::port),
                                   json_io::required("unit_id", &IoStatus::unit_id),
                                   json_io::required("error", &IoStatus::error)};

constexpr std::tuple read_result_fields{json_io::required("success", &IoReadResult::success),
                                        json_io::required("address", &IoReadResult::address),
                                        json_io::required("value", &IoReadResult::value),
                                        json_io::required("error", &IoReadResult::error)};

}  // namespace

// Fills `c` in place and tells success or failure through the returned status, so a caller must
// check that before using the record.
json_io::Status read_value(const json_io::Value& v, IoDriverConfig& c, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "IoDriverConfig", c, driver_config_fields);
}

json_io::Status read_value(const json_io::Value& v, IoMapping& m, json_io::Origin origin) {
    return json_io::read_fields(v, origin, "IoMapping", m, mapping_fields);
}

json_io::Value to_json(const IoDriverConfig& c) {
    return json_io::write_fields(c, driver_config_fields);
}

// Uses the reader's own table, so what is written here carries every key that reading a mapping
// demands.
json_io::Value to_json(const IoMapping& m) {
    return json_io::write_fields(m, mapping_fields);
}

// Gives the answer of the configure, disconnect and status commands, which thus share one shape
// whether or not a driver is held.
json_io::Value to_json(const IoStatus& s) {
    return json_io::write_fields(s, status_fields);
}

// Both the test read and the test write answer in this form, for failures as well as successes.
json_io::Value to_json(const IoReadResult& r) {
    return json_io::write_fields(r, read_result_fields);
}

}  // namespace tandrel_plc_lib::commands::io
