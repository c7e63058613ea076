// Addresses are typed by users: only a plain http URI with a host and an optional port becomes a
// target, so no text can reach gRPC's own target syntax (resolver names, unix sockets, lists).

#include <fmt/format.h>
#include <zq_grpc/client.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>

namespace zq_grpc::client {

namespace {

using Parsed = std::expected<std::string, std::string>;

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char can hold for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool is_host_char(char c) {
    // Slashes, commas, percent signs and spaces fail here, so they cannot slip into the target
    // built from the host.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// The port after the host: empty (the default) or a decimal number up to 65535.
std::expected<unsigned, std::string> port_of(std::string_view text) {
    if (text.empty()) return 80u;
    unsigned port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Three ways to fail: "abc" or "+80" gives an error code, "80x" stops before the end of the
    // text, and 70000 fits an unsigned but exceeds the port range.
    if (ec != std::errc() || end != text.data() + text.size() || port > 65535) {
        return std::unexpected(fmt::format("invalid port `{}`", text));
    }
    return port;
}

// host, [v6], with an optional ":port" after either.
Parsed target_of_authority(std::string_view authority) {
    // Checked before the split at the colon; otherwise "user:x@host" would be reported as an
    // invalid port `x@host`.
    if (authority.find('@') != std::string_view::npos) {
        return std::unexpected("user information is not supported");
    }
    std::string_view host;
    std::string_view rest;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected("unclosed `[` in the host");
        // The brackets stay part of the host, so the address's own colons remain apart from the
        // port's: "[::1]:50051" gives "[::1]" and ":50051".
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
        // inet_pton needs a null-terminated text without brackets, hence the copy.
        const std::string literal(authority.substr(1, close - 1));
        in6_addr parsed{};
        if (inet_pton(AF_INET6, literal.c_str(), &parsed) != 1) {
            return std::unexpected(fmt::format("invalid IPv6 address `{}`", literal));
        }
    } else {
        // An IPv6 address without brackets is cut at its first colon and refused later: "fe80::1"
        // leaves ":1" as its port.
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
        if (!std::ranges::all_of(host, is_host_char)) {
            return std::unexpected(fmt::format("invalid host `{}`", host));
        }
    }
    if (host.empty()) return std::unexpected("missing host");
    // Only the bracketed form can fail here, as in "[::1]x"; the other branch leaves a rest that
    // is empty or starts with a colon.
    if (!rest.empty() && !rest.starts_with(':')) {
        return std::unexpected(fmt::format("unexpected `{}` after the host", rest));
    }
    auto port = port_of(rest.empty() ? rest : rest.substr(1));
    if (!port) return std::unexpected(port.error());
    return fmt::format("dns:///{}:{}", host, *port);
}

}  // namespace

std::expected<std::string, std::string> grpc_target(std::string_view address) {
    auto fail = [&](std::string_view reason) -> Parsed {
        return std::unexpected(fmt::format("invalid address `{}`: {}", address, reason));
    };
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos) return fail("expected http://host:port");
    const std::string_view scheme = address.substr(0, scheme_end);
    if (!iequals(scheme, "http")) {
        return fail(fmt::format("unsupported scheme `{}`, only http is supported", scheme));
    }
    const std::string_view after = address.substr(scheme_end + 3);
    const auto authority_end = after.find_first_of("/?#");
    const std::string_view authority = after.substr(0, authority_end);
    if (authority_end != std::string_view::npos && after.substr(authority_end) != "/") {
        return fail("a path, query or fragment is not supported");
    }
    auto target = target_of_authority(authority);
    if (!target) return fail(target.error());
    return target;
}

}  // namespace zq_grpc::client
