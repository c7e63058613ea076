/*
 * Runs check_certificate over certificates made on the spot and over bytes that are no
 * certificate. The table gives each certificate a key size and a validity window, and each case is
 * judged against the current time. A refusal must come with the expected status name and with a
 * text that opens as listed.
 */
#include "zq_opcua/ua/certificate_check.hpp"

#include "test_certificates.hpp"

#include <gtest/gtest.h>

namespace zq_opcua::ua {
namespace {

using namespace std::chrono_literals;
using testing::make_test_certificate;

const std::string policy_prefix = "http://opcfoundation.org/UA/SecurityPolicy#";

struct CertificateCase {
    std::string name;
    int key_bits;
    std::chrono::seconds from;
    std::chrono::seconds until;
    std::string policy;  // empty: checked for a password alone
    std::string status;  // empty: accepted
    // Only the start is compared, because the texts about validity go on after "on " or "before "
    // with a part that depends on when the test runs.
    std::string detail_start;
};

TEST(CertificateCheck, RefusesExpiredFutureAndBadlySizedCertificates) {
    const CertificateCase cases[] = {
        {"valid", 2048, -1h, 24h, "Basic256Sha256", "", ""},
        {"expired", 2048, -48h, -24h, "Basic256Sha256", "BadCertificateTimeInvalid",
         "the server certificate expired on "},
        {"not yet valid", 2048, 24h, 48h, "", "BadCertificateTimeInvalid",
         "the server certificate is not valid before "},
        {"too small", 1024, -1h, 24h, "Basic256Sha256", "BadCertificatePolicyCheckFailed",
         "the server certificate has a key of 1024 bits; security policy Basic256Sha256 takes "
         "2048 to 4096 bits"},
        {"too large", 3072, -1h, 24h, "Basic256", "BadCertificatePolicyCheckFailed",
         "the server certificate has a key of 3072 bits; security policy Basic256 takes 1024 to "
         "2048 bits"},
        {"small key, password only", 1024, -1h, 24h, "", "", ""},
    };
    for (const auto& c : cases) {
        auto made = make_test_certificate(c.key_bits, c.from, c.until);
        // A null policy leaves out the key size check: 1024 bits are refused under Basic256Sha256
        // but pass in the last case, which has no policy. The validity window is still checked, as
        // the "not yet valid" case has no policy either.
        const auto* policy =
            c.policy.empty() ? nullptr : find_security_policy(policy_prefix + c.policy);
        auto checked = check_certificate("the server certificate", made.der, policy,
                                         std::chrono::system_clock::now());
        if (c.status.empty()) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error().text();
            continue;
        }
        // This must be an ASSERT, since the lines below read error(), which an accepted
        // certificate does not have.
        ASSERT_FALSE(checked) << c.name;
        EXPECT_EQ(checked.error().status.name(), c.status) << c.name;
        EXPECT_TRUE(checked.error().detail.starts_with(c.detail_start))
            << c.name << ": " << checked.error().detail;
    }
}

TEST(CertificateCheck, RefusesBytesThatAreNoCertificate) {
    // The outer length of three matches the bytes that follow, so the refusal cannot rest on a
    // wrong total size alone.
    const std::vector<std::uint8_t> garbage{0x30, 0x03, 0x01, 0x02, 0x03};
    auto checked = check_certificate("the server certificate", garbage, nullptr,
                                     std::chrono::system_clock::now());
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().detail, "the server certificate cannot be read");
}

}  // namespace
}  // namespace zq_opcua::ua
