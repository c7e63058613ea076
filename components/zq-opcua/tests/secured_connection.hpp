#pragma once
// The fixture of the tests that connect with a security policy and mode to the test server: a
// fresh certificate store, and the first connect refused until the user trusts the server.

#include "opcua_test_server.hpp"
#include "temporary_tmpdir.hpp"
#include "zq_opcua/opcua_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace zq_opcua::testing {

namespace fs = std::filesystem;
using opcua_client::OpcUaConfig;
using opcua_client::OpcUaProtocolClient;

struct Security {
    std::string policy;
    std::string mode;
};

inline void PrintTo(const Security& security, std::ostream* out) {
    *out << security.policy << " / " << security.mode;
}

inline std::string name_of(const ::testing::TestParamInfo<Security>& info) {
    return info.param.policy + "_" + info.param.mode;
}

// The only file in a folder.
inline fs::path only_file_in(const fs::path& folder) {
    auto entry = fs::directory_iterator(folder);
    EXPECT_NE(entry, fs::directory_iterator()) << folder;
    return entry == fs::directory_iterator() ? fs::path{} : entry->path();
}

class SecuredConnection : public ::testing::TestWithParam<Security> {
  protected:
    void SetUp() override {
        url_ = OpcUaTestServer::instance().endpoint_url();  // started outside the temporary folder
        tmpdir_.emplace();
    }

    OpcUaConfig config(std::string url) const {
        return {std::move(url), GetParam().policy, GetParam().mode, std::nullopt, std::nullopt};
    }

    // The first connect keeps the unknown server certificate among the rejected ones and says
    // how to trust it; the user does so.
    void trust_server() {
        OpcUaProtocolClient client;
        auto refused = client.connect(config(url_));
        ASSERT_FALSE(refused);
        auto file = only_file_in(tmpdir_->store() / "rejected/certs");
        EXPECT_EQ(refused.error(),
                  "Failed to connect: the server certificate is not trusted; to "
                  "trust it, move " +
                      file.string() + " into " + (tmpdir_->store() / "trusted/certs").string());
        fs::rename(file, tmpdir_->store() / "trusted/certs" / file.filename());
    }

    std::string url_;
    std::optional<TemporaryTmpdir> tmpdir_;
};

// Every policy in modes Sign and SignAndEncrypt.
inline auto every_policy_and_mode() {
    return ::testing::Values(
        Security{"Basic128Rsa15", "Sign"}, Security{"Basic128Rsa15", "SignAndEncrypt"},
        Security{"Basic256", "Sign"}, Security{"Basic256", "SignAndEncrypt"},
        Security{"Basic256Sha256", "Sign"}, Security{"Basic256Sha256", "SignAndEncrypt"},
        Security{"Aes128_Sha256_RsaOaep", "Sign"},
        Security{"Aes128_Sha256_RsaOaep", "SignAndEncrypt"},
        Security{"Aes256_Sha256_RsaPss", "Sign"},
        Security{"Aes256_Sha256_RsaPss", "SignAndEncrypt"});
}

}  // namespace zq_opcua::testing
