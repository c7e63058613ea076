/*
 * Keeps the application's constants in one function-local static and derives the plugin settings
 * from its fields, so the link scheme, update endpoint and key are each written once.
 */
#include "tandrel_config/app_config.hpp"

namespace tandrel_config {

json_io::Value AppConfig::plugin_settings() const {
    json_io::Value schemes = json_io::Value::array();
    schemes.push_back(url_scheme);
    json_io::Value desktop = json_io::Value::object();
    desktop.insert("schemes", std::move(schemes));
    // Built from the inside out: each finished child is moved into its parent, so it must not be
    // used afterwards.
    json_io::Value deep_link = json_io::Value::object();
    deep_link.insert("desktop", std::move(desktop));
    json_io::Value endpoints = json_io::Value::array();
    endpoints.push_back(update_endpoint);
    json_io::Value updater = json_io::Value::object();
    updater.insert("endpoints", std::move(endpoints));
    // An empty key is still written, as an empty string.
    updater.insert("pubkey", update_pubkey);
    json_io::Value out = json_io::Value::object();
    out.insert("deep-link", std::move(deep_link));
    out.insert("updater", std::move(updater));
    return out;
}

const AppConfig& app_config() {
    // Filled by position: keep the values in AppConfig's member order, as two swapped strings
    // would still compile.
    static const AppConfig config{
        "Tandrel PLC",
        "2.0.2",
        "com.tandrel.plc",
        {"main", "Tandrel PLC", 1200, 800},
        "tandrel-plc",
        TANDREL_UPDATE_ENDPOINT,
        TANDREL_UPDATE_PUBKEY,
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
        "frame-ancestors 'none'",
    };
    return config;
}

}  // namespace tandrel_config
