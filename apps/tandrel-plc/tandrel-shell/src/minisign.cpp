/*
 * Checks minisign signatures with libsodium. A caller turns the text of a public key file into a
 * PublicKey with parse_public_key, then gives it to verify along with the signature file's text
 * and the signed bytes. Both split their text with lines_of and decode through base64_decode,
 * which also initialises libsodium before verify calls the rest of it. Failures come back as error
 * text; a successful verify returns the trusted comment.
 */
#include "tandrel_shell/minisign.hpp"

#include <cstring>
#include <sodium.h>
#include <vector>

namespace tandrel_shell::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The views point into the caller's text, which must outlive them. Empty lines inside the text are
// kept, but a final newline adds none: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool sodium_ready() {
    // sodium_init returns 1 when the library was already initialised, so only a negative result is
    // a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    if (!sodium_ready()) return std::unexpected("cryptography library unavailable");
    // Base64 text is longer than what it decodes to, so its own size is room enough; the surplus
    // is cut off below.
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), " \r\n", &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::unexpected("invalid base64");
    }
    out.resize(length);
    return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_text) {
    auto lines = lines_of(file_text);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected("public key: expected a comment line and a key line");
    }
    auto bytes = base64_decode(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42.
    if (!bytes || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") {
        return std::unexpected("public key: not an Ed25519 minisign key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::expected<std::string, std::string> verify(const PublicKey& key,
                                               std::string_view signature_file,
                                               std::span<const std::uint8_t> data) {
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected("signature: expected four lines");
    }
    auto signature = base64_decode(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!signature || signature->size() != 74) return std::unexpected("signature: malformed");
    std::string_view algorithm = std::string_view(*signature).substr(0, 2);
    if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
        return std::unexpected("signature: made with another key");
    }
    auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);

    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* message = data.data();
    std::size_t message_size = data.size();
    // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself.
    if (algorithm == "ED") {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        message = digest.data();
        message_size = digest.size();
    } else if (algorithm != "Ed") {
        return std::unexpected("signature: unknown algorithm");
    }
    if (crypto_sign_verify_detached(sig, message, message_size, key.key.data()) != 0) {
        return std::unexpected("signature does not match the file");
    }

    std::string_view trusted = lines[2].substr(trusted_prefix.size());
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return std::unexpected("signature: malformed global signature");
    }
    // The second signature covers the first one's 64 bytes followed by the comment without its
    // prefix, which ties the comment to this very signature.
    std::string signed_comment(reinterpret_cast<const char*>(sig), crypto_sign_BYTES);
    signed_comment += trusted;
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return std::unexpected("signature: trusted comment was altered");
    }
    return std::string(trusted);
}

}  // namespace tandrel_shell::minisign
