/*
 * Creates the random access token and decides whether a WebSocket upgrade may proceed.
 * refuse_upgrade() checks path, token, Host and Origin in that order and returns the first reason
 * to refuse, or nullopt when all four pass. query_parameter() and target_path() return views into
 * the request target, which must outlive them.
 */
#include "tandrel_shell/access.hpp"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <stdexcept>

namespace tandrel_shell {
namespace {

// Compares in time independent of where the first difference lies.
bool same_secret(std::string_view a, std::string_view b) {
    // The loop indexes both strings by one length, so the sizes must match first.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string make_token() {
    std::array<unsigned char, 24> bytes{};
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        throw std::runtime_error("cannot read /dev/urandom");
    }
    std::string token;
    // Two digits per byte, leading zero included (0x0a gives "0a"), so 24 bytes always make 48
    // characters.
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

std::string_view target_path(std::string_view target) {
    // Without a '?' find() returns npos, and substr() then takes the whole target.
    return target.substr(0, target.find('?'));
}

std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            // A name without '=' is present but empty, unlike nullopt for an absent one. The first
            // match wins, and nothing is percent-decoded.
            return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool host_is_ours(std::optional<std::string_view> host, std::uint16_t port) {
    if (!host) return false;
    // The port is part of the comparison, so a bare "localhost" is refused.
    return *host == fmt::format("127.0.0.1:{}", port) || *host == fmt::format("localhost:{}", port);
}

std::optional<std::string> refuse_upgrade(const UpgradeRequest& request, std::string_view token,
                                          std::uint16_t port) {
    if (target_path(request.target) != "/ipc") return "unknown WebSocket path";
    auto given = query_parameter(request.target, "token");
    if (!given || !same_secret(*given, token)) return "missing or wrong token";
    if (!host_is_ours(request.host, port)) return "foreign Host";
    if (!request.origin) return "missing Origin";
    if (*request.origin != fmt::format("http://127.0.0.1:{}", port) &&
        *request.origin != fmt::format("http://localhost:{}", port)) {
        return "foreign Origin";
    }
    return std::nullopt;
}

}  // namespace tandrel_shell
