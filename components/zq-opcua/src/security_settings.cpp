/*
 * Turns the security mode and policy that a user typed into the enum value and the full policy URI
 * that the client works with. Both parsers trim and lower the text before comparing it, and both
 * treat an empty text as None. Unknown text becomes an error that names the accepted values.
 */
#include "text_utils.hpp"
#include "zq_opcua/opcua_client.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <json_io/shown_text.hpp>

#include <array>
#include <utility>
#include <vector>

namespace zq_opcua::opcua_client {
namespace {

constexpr std::string_view policy_namespace = "http://opcfoundation.org/UA/SecurityPolicy#";

struct PolicyNames {
    std::string_view name;                        // as in the URI
    std::array<std::string_view, 2> short_names;  // lower case; empty when unused
};

// The short names are compared with lowered input, so a capital letter in one would never match. A
// policy added here also needs an entry in the table that find_security_policy searches.
constexpr std::array<PolicyNames, 5> policies{{
    {"Basic256", {"basic256", ""}},
    {"Basic128Rsa15", {"basic128rsa15", ""}},
    {"Basic256Sha256", {"basic256sha256", ""}},
    {"Aes128_Sha256_RsaOaep", {"aes128_sha256_rsaoaep", "aes128sha256rsaoaep"}},
    {"Aes256_Sha256_RsaPss", {"aes256_sha256_rsapss", "aes256sha256rsapss"}},
}};

// Only the empty text and "none" mean no security: a misspelt name must not connect without it.
bool names_none(std::string_view lowered) {
    return lowered.empty() || lowered == "none";
}

}  // namespace

// Spaces around the text and its case do not matter: " Encrypt " gives SignAndEncrypt. The error
// shows the text as it was given, not the lowered form.
std::expected<MessageSecurityMode, std::string> parse_mode(std::string_view text) {
    auto mode = text_utils::lowered(text_utils::trimmed(text));
    if (names_none(mode)) return MessageSecurityMode::None;
    if (mode == "sign") return MessageSecurityMode::Sign;
    if (mode == "sign_and_encrypt" || mode == "signandencrypt" || mode == "signencrypt" ||
        mode == "encrypt") {
        return MessageSecurityMode::SignAndEncrypt;
    }
    return std::unexpected(
        fmt::format("unknown security mode `{}` (known: None, Sign, SignAndEncrypt)",
                    json_io::shown_text(text)));
}

// Accepts the full URI or a short name and returns the URI in its official spelling, because later
// lookups compare with case. "AES128SHA256RSAOAEP" is lowered, matches the second short name and
// gives the URI ending in Aes128_Sha256_RsaOaep.
std::expected<std::string, std::string> policy_uri(std::string_view text) {
    auto wanted = text_utils::lowered(text_utils::trimmed(text));
    const auto none_uri = std::string(policy_namespace) + "None";
    if (names_none(wanted) || wanted == text_utils::lowered(none_uri)) return none_uri;
    for (const auto& policy : policies) {
        auto uri = std::string(policy_namespace) + std::string(policy.name);
        bool known = wanted == text_utils::lowered(uri);
        for (auto short_name : policy.short_names)
            known = known || (!short_name.empty() && wanted == short_name);
        if (known) return uri;
    }
    // The list of known names is built from the table, so a new policy shows up in the message
    // without further change.
    std::vector<std::string_view> names{"None"};
    for (const auto& policy : policies) names.push_back(policy.name);
    return std::unexpected(fmt::format("unknown security policy `{}` (known: {})",
                                       json_io::shown_text(text), fmt::join(names, ", ")));
}

}  // namespace zq_opcua::opcua_client
