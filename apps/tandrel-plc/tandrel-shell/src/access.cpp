/*
 * Makes the random token a page must present, decides whether a WebSocket upgrade may go ahead,
 * and carries port and token across a restart in one environment entry. `resume_entry` writes that
 * entry and `take_resume_address` parses and removes it, so both must keep the form port:token.
 * `refuse_upgrade` checks path, token, Host and Origin in turn and answers the first reason to
 * refuse, or nothing when the request may pass.
 */
#include "tandrel_shell/access.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tandrel_shell {
namespace {

// Compares in time independent of where the first difference lies.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differences are gathered with OR and no early exit, so `diff` stays 0 only when each pair of
    // bytes matches.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string make_token() {
    // 24 bytes become 48 hex digits, the length `is_token` demands; change both together.
    std::array<unsigned char, 24> bytes{};
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
        throw std::runtime_error("cannot read /dev/urandom");
    }
    std::string token;
    for (unsigned char b : bytes) token += fmt::format("{:02x}", b);
    return token;
}

namespace {

constexpr std::string_view resume_variable = "TANDREL_PLC_RESUME";

bool is_token(std::string_view text) {
    return text.size() == 48 &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string resume_entry(const ServeAddress& address) {
    return fmt::format("{}={}:{}", resume_variable, address.port, address.token);
}

bool is_resume_entry(std::string_view entry) {
    // Requiring '=' right after the name keeps a longer name, such as TANDREL_PLC_RESUMED, from
    // matching.
    return entry.starts_with(resume_variable) &&
           entry.substr(resume_variable.size()).starts_with('=');
}

std::optional<ServeAddress> take_resume_address() {
    const std::string name(resume_variable);
    const char* given = std::getenv(name.c_str());
    if (!given) return std::nullopt;
    // Copied first, because the pointer from getenv must not be used once the variable is removed.
    std::string value = given;
    ::unsetenv(name.c_str());
    auto colon = value.find(':');
    if (colon == std::string::npos) return std::nullopt;
    ServeAddress address;
    const char* first = value.data();
    auto [end, ec] = std::from_chars(first, first + colon, address.port);
    // The digits must reach the colon: "80x:" stops early and "70000:" overflows 16 bits, so both
    // are refused.
    if (ec != std::errc() || end != first + colon || address.port == 0) return std::nullopt;
    address.token = value.substr(colon + 1);
    if (!is_token(address.token)) return std::nullopt;
    return address;
}

std::string_view target_path(std::string_view target) {
    return target.substr(0, target.find('?'));
}

// The result is a view into `target`, not percent-decoded. The first match wins; a name without
// '=' gives an empty value, not nullopt.
std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (pair.substr(0, eq) == name) {
            return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool host_is_ours(std::optional<std::string_view> host, std::uint16_t port) {
    if (!host) return false;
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
