/*
 * Parses a DER certificate and refuses it with a status code and a readable reason if it is
 * malformed, outside its validity period at the given time, or has a key size the policy does not
 * take. Whether the certificate is trusted is not decided here.
 */
#include "zq_opcua/ua/certificate_check.hpp"

#include <fmt/format.h>

namespace zq_opcua::ua {

std::expected<Certificate, UaError> check_certificate(std::string_view name, Bytes der,
                                                      const SecurityPolicy* policy,
                                                      std::chrono::system_clock::time_point now) {
    auto refused = [name](StatusCode status, const std::string& why) {
        return UaError{status, fmt::format("{} {}", name, why)};
    };
    auto certificate = Certificate::parse(der);
    if (!certificate)
        return std::unexpected(refused(status::bad_certificate_invalid, certificate.error()));
    if (auto valid = certificate->check_validity(now); !valid)
        return std::unexpected(refused(status::bad_certificate_time_invalid, valid.error()));
    auto bits = certificate->public_key().size_bits();
    // Both limits are inclusive. A null policy skips the size check, for callers that have no
    // security policy to hold the key against.
    if (policy && (bits < policy->min_key_bits || bits > policy->max_key_bits)) {
        return std::unexpected(
            refused(status::bad_certificate_policy_check_failed,
                    fmt::format("has a key of {} bits; security policy {} takes {} to {} bits",
                                bits, policy->name, policy->min_key_bits, policy->max_key_bits)));
    }
    return std::move(*certificate);
}

}  // namespace zq_opcua::ua
