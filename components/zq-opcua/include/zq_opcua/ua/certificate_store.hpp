#pragma once
// The folder that holds the client's certificates and private key. It lives under the shared
// temporary directory, where anyone may have created that name first, so it is made private to
// us (mode 0700) and refused when it is a symbolic link or belongs to another user.

#include <expected>
#include <filesystem>
#include <string>

namespace zq_opcua::ua {

std::expected<void, std::string> prepare_certificate_store(const std::filesystem::path& folder);

}  // namespace zq_opcua::ua
