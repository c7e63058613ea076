#pragma once
// The folder that holds the client's own certificate and private key and the server certificates
// the user trusts:
//
//   own/certs/client_cert.der       self-signed, made on first use
//   own/private/client_key.pem      mode 0600
//   trusted/certs/*.der             server certificates the user trusts
//   rejected/certs/<sha1>.der       server certificates seen but not trusted (move one into
//                                   trusted/certs to trust it)
//
// The folder lives under the shared temporary directory, where anyone may have created that name
// first, so it is made private to us (mode 0700) and refused when it is a symbolic link or
// belongs to another user.

#include "zq_opcua/ua/crypto.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace zq_opcua::ua {

// Our application certificate (DER) and its private key.
struct OwnIdentity {
    ByteString certificate;
    RsaKey key;
};

struct ApplicationIdentity {
    std::string application_uri;
    std::string application_name;
};

class CertificateStore {
  public:
    static std::expected<CertificateStore, std::string> open(std::filesystem::path folder,
                                                             const ApplicationIdentity& identity);

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path certificate_file() const;
    std::filesystem::path private_key_file() const;
    std::filesystem::path trusted_folder() const;
    std::expected<OwnIdentity, std::string> own_identity() const;

    // Whether the first certificate of a DER chain is among the trusted ones.
    bool trusts(std::span<const std::uint8_t> certificate_chain) const;
    // Keeps a copy of the first certificate among the rejected ones; answers where.
    std::filesystem::path reject(std::span<const std::uint8_t> certificate_chain) const;

  private:
    explicit CertificateStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
};

}  // namespace zq_opcua::ua
