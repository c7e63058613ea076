#pragma once
// Who may talk to the loopback server. The page URL carries a per-launch random token; a
// WebSocket upgrade is accepted only with that token, a Host header naming the loopback address
// with our port, and an Origin that is our own page. This keeps other local programs and web
// pages in the user's browser (DNS rebinding, cross-site WebSockets) away from the commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel_shell {

// A fresh random token (hex text) from the operating system's random source.
std::string make_token();

// Where a served page finds the program: a restart under --serve keeps both, so that the open
// page reconnects. They travel to the restarted program in the environment (readable by the
// same user only, unlike the command line), which takes them out again at once.
struct ServeAddress {
    std::uint16_t port = 0;
    std::string token;
};
// "NAME=value" for the environment of the restarted program.
std::string resume_entry(const ServeAddress& address);
// The address a restart handed over, removed from the environment; none when there is none or
// it is not one this program wrote. Call before any thread starts (it changes the environment).
std::optional<ServeAddress> take_resume_address();
// Whether an environment entry is the one `resume_entry` writes.
bool is_resume_entry(std::string_view entry);

struct UpgradeRequest {
    std::string_view target;  // request target, e.g. "/ipc?token=abc"
    std::optional<std::string_view> host;
    std::optional<std::string_view> origin;
};

// Why an upgrade is refused, or nothing when it may proceed.
std::optional<std::string> refuse_upgrade(const UpgradeRequest& request, std::string_view token,
                                          std::uint16_t port);

// True when a plain HTTP request's Host header names this server (assets are served only then,
// so a rebound DNS name cannot read them either).
bool host_is_ours(std::optional<std::string_view> host, std::uint16_t port);

// The value of one query parameter of a request target, undecoded.
std::optional<std::string_view> query_parameter(std::string_view target, std::string_view name);

// The path of a request target without its query.
std::string_view target_path(std::string_view target);

}  // namespace tandrel_shell
