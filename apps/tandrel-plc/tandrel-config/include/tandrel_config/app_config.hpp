#pragma once
// The fixed description of the desktop application the program carries: product, version, the
// one window, the plugin settings and the page's content security policy. Built once at
// start-up; nothing of it is read from disk.

#include <json_io/value.hpp>

#include <string>

namespace tandrel_config {

struct WindowConfig {
    std::string label;  // "main"
    std::string title;
    int width = 0;
    int height = 0;
};

struct AppConfig {
    std::string product_name;
    std::string version;  // the version the update check reports as current
    std::string identifier;
    WindowConfig window;
    std::string url_scheme;       // deep links
    std::string update_endpoint;  // with {{target}}, {{arch}}, {{current_version}}
    std::string update_pubkey;    // base64 of the minisign public-key file; empty: none
    // Scripts only from our own files, inline styles for the editors, connections only back to
    // us: an injected script could otherwise read and write any file through the commands.
    std::string content_security_policy;

    // {"deep-link":{"desktop":{"schemes":[…]}},"updater":{"endpoints":[…],"pubkey":…}}
    json_io::Value plugin_settings() const;
};

const AppConfig& app_config();

}  // namespace tandrel_config
