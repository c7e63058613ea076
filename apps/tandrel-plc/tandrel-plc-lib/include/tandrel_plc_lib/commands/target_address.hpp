#pragma once
// A device address as the user (or a deep link, or discovery) gives it, checked before it goes
// into a URL: a host name, an IPv4 address or an IPv6 address (bare or in brackets), with an
// optional port. Anything else could change what the URL names, so it is refused.

#include <expected>
#include <string>
#include <string_view>

namespace tandrel_plc_lib::commands::target {

// The URL authority: "host", "host:port", "[v6]" or "[v6]:port".
std::expected<std::string, std::string> target_authority(std::string_view address);

}  // namespace tandrel_plc_lib::commands::target
