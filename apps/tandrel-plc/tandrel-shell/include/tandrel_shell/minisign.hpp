#pragma once
// Verification of minisign signatures (Ed25519): both forms minisign writes, the legacy "Ed"
// (signature over the file) and the prehashed "ED" (over its BLAKE2b-512 digest), and the global
// signature over the trusted comment.
//
//   auto key = parse_public_key(key_file_text);     // "untrusted comment: …\nRW…"
//   auto ok = verify(*key, signature_file_text, file_bytes);

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tandrel_shell::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The two-line public-key file.
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text);

// The four-line signature file checked against `data`; the trusted comment on success.
std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_file,
                                               std::span<const std::uint8_t> data);

std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace tandrel_shell::minisign
