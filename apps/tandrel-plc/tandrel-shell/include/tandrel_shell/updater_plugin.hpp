#pragma once
// Self-update: "check" asks the feed for a newer version, "download_and_install" downloads it
// (progress as "updater-progress" events), verifies its minisign signature against the
// configured public key and replaces the executable atomically. Nothing that does not verify is
// ever installed.

#include "tandrel_shell/plugins.hpp"

#include <filesystem>
#include <string>

namespace tandrel_shell {

struct UpdaterSettings {
    std::string endpoint;  // with {{target}}, {{arch}}, {{current_version}}
    std::string pubkey;    // base64 of the minisign public-key file; empty: no update verifies
    std::string current_version;
    std::filesystem::path install_path;  // empty: the running executable
};

Plugin updater_plugin(UpdaterSettings settings);

// True when `candidate` is a later version than `current` (dot-separated numbers, a
// pre-release suffix after '-' ignored).
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace tandrel_shell
