/*
 * Reads a node id written as "ns=2;s=Pump" or "ns=2;i=85". The namespace is parsed first, then the
 * prefix of the identifier decides between text and number.
 */
#include "zq_opcua/opcua_client.hpp"

#include <limits>

namespace zq_opcua::opcua_client {
namespace {

// An unsigned decimal number with an optional leading "+", digit by digit as a strict integer
// reader does: the first bad character or the first overflow decides the failure.
template <typename T>
std::expected<T, std::string> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    // A lone "+" is kept, so it fails as an invalid digit.
    auto digits = text.starts_with('+') && text.size() > 1 ? text.substr(1) : text;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit also keeps value small enough that the next multiplication
        // cannot overflow 64 bits for the types used here.
        if (value > std::numeric_limits<T>::max())
            return std::unexpected("number too large to fit in target type");
    }
    return static_cast<T>(value);
}

}  // namespace

std::expected<NodeId, std::string> parse_node_id(std::string_view text) {
    if (!text.starts_with("ns=")) return std::unexpected("missing ns=");
    auto rest = text.substr(3);
    auto semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return std::unexpected("missing ;");
    auto ns = parse_unsigned<std::uint16_t>(rest.substr(0, semicolon));
    if (!ns) return std::unexpected(ns.error());
    auto identifier = rest.substr(semicolon + 1);

    // The longer prefix must be tried first, or the equals sign would become part of the name.
    // "s=Pump" and "sPump" both give "Pump".
    if (identifier.starts_with("s=")) return NodeId::string(*ns, std::string(identifier.substr(2)));
    if (identifier.starts_with('s')) return NodeId::string(*ns, std::string(identifier.substr(1)));
    // An identifier starting with "i" must be a number; "index" is an error and not a text
    // identifier.
    auto numeric_text = identifier.starts_with("i=")  ? std::optional(identifier.substr(2))
                        : identifier.starts_with('i') ? std::optional(identifier.substr(1))
                                                      : std::nullopt;
    // With neither prefix, the whole identifier is taken as text.
    if (!numeric_text) return NodeId::string(*ns, std::string(identifier));
    auto number = parse_unsigned<std::uint32_t>(*numeric_text);
    if (!number) return std::unexpected(number.error());
    return NodeId::numeric(*ns, *number);
}

}  // namespace zq_opcua::opcua_client
