#pragma once
// The security of one secure channel: how its chunks are signed and encrypted, and how received
// ones are checked, decrypted and unpadded. OpenSecureChannel chunks use the certificates' RSA
// keys (signed and encrypted in both modes Sign and SignAndEncrypt); the other chunks use the
// symmetric keys derived from the nonces of the latest token, or of the one before it, which the
// server may still use for a reply while a renewal is under way. Policy None passes chunks as
// they are.

#include "zq_opcua/ua/crypto.hpp"
#include "zq_opcua/ua/framing.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zq_opcua::ua {

// A failure of the client stack: the status it stands for, and for failures of the connection
// itself a text that says what happened.
struct UaError {
    StatusCode status;
    std::string detail;

    // The detail when there is one, otherwise the status name.
    std::string text() const { return detail.empty() ? status.name() : detail; }
};

// What a signed or encrypted channel needs: the policy and mode, our certificate and key, and
// the server's certificate.
struct ChannelCredentials {
    const SecurityPolicy* policy = nullptr;
    MessageSecurityMode mode = MessageSecurityMode::Sign;
    ByteString own_certificate;
    RsaKey own_key;
    Certificate server_certificate;
};

// A received chunk, checked and in clear.
struct OpenedChunk {
    SecurityHeaderView header;
    SequenceHeader sequence;
    std::vector<std::uint8_t> body;
};

class ChannelSecurity {
  public:
    // Policy None without credentials.
    explicit ChannelSecurity(std::optional<ChannelCredentials> credentials = std::nullopt);

    bool secured() const { return credentials_.has_value(); }
    const std::optional<ChannelCredentials>& credentials() const { return credentials_; }
    // The nonce of an OpenSecureChannel request (empty for None).
    ByteString new_nonce() const;
    std::size_t nonce_length() const;
    // Derives the keys of a newly issued token; the latest ones before stay usable for replies.
    void install_token(std::uint32_t token_id, Bytes client_nonce, Bytes server_nonce);

    // The most body bytes one chunk of the given size can carry.
    std::size_t max_body(MessageKind kind, std::size_t chunk_size) const;
    // One whole chunk, signed and encrypted as the channel demands.
    std::expected<std::vector<std::uint8_t>, UaError> seal(MessageKind kind, char chunk_type,
                                                           std::uint32_t channel_id,
                                                           std::uint32_t token_id,
                                                           SequenceHeader sequence,
                                                           Bytes body) const;
    // Checks and decrypts one whole received chunk of `kind` (the chunk header included).
    std::expected<OpenedChunk, UaError> open(MessageKind kind, Bytes chunk) const;

  private:
    struct Keys {
        ByteString signing;
        ByteString encrypting;
        ByteString iv;
    };
    struct TokenKeys {
        std::uint32_t token_id = 0;
        Keys client;  // of what we send
        Keys server;  // of what the server sends
    };

    bool encrypts() const;
    std::size_t signature_size(MessageKind kind) const;
    std::expected<std::vector<std::uint8_t>, UaError> seal_asymmetric(
        std::vector<std::uint8_t> prefix, Bytes content) const;
    std::expected<std::vector<std::uint8_t>, UaError> seal_symmetric(
        std::vector<std::uint8_t> prefix, Bytes content, std::uint32_t token_id) const;
    std::expected<std::vector<std::uint8_t>, UaError> open_asymmetric(
        Bytes signed_prefix, const SecurityHeaderView& header, Bytes rest) const;
    std::expected<std::vector<std::uint8_t>, UaError> open_symmetric(
        Bytes signed_prefix, const SecurityHeaderView& header, Bytes rest) const;
    const TokenKeys* keys_of(std::uint32_t token_id) const;

    std::optional<ChannelCredentials> credentials_;
    ByteString own_thumbprint_;
    std::optional<TokenKeys> current_;
    std::optional<TokenKeys> previous_;
};

}  // namespace zq_opcua::ua
