#pragma once
// The interface files compiled into the program, brotli-compressed.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tandrel_shell {

struct Asset {
    std::string_view path;  // "/index.html"
    std::string_view mime;
    std::span<const unsigned char> brotli;
};

// The table generated at build time.
std::span<const Asset> embedded_assets();

// The asset served for a request path: "/" means "/index.html".
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

std::expected<std::string, std::string> decompress(const Asset& asset);

}  // namespace tandrel_shell
