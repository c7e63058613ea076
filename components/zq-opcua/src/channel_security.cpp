/*
 * Turns message bodies into protected OPC UA chunks and back. Chunks that open a channel are
 * signed and encrypted with the RSA keys of the two certificates; other chunks use symmetric keys
 * derived from both nonces, which install_token must set up first. Sealing signs the plaintext and
 * then encrypts, so opening decrypts, verifies the signature and only then removes padding. The
 * header stays readable but is covered by the signature. Without credentials, chunks pass through
 * with just their headers.
 */
#include "zq_opcua/ua/channel_security.hpp"

#include "zq_opcua/ua/binary_writer.hpp"

#include <openssl/crypto.h>

namespace zq_opcua::ua {
namespace {

// Sequence number and request id, four bytes each.
constexpr std::size_t sequence_header_size = 8;
// 2048 bits / 8. Padding for larger RSA keys can exceed what one size byte expresses, so it needs
// a second one.
constexpr std::size_t rsa_2048_bytes = 256;

UaError security_failure(std::string detail) {
    return {status::bad_security_checks_failed, std::move(detail)};
}

void append(std::vector<std::uint8_t>& out, Bytes bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not reveal
// how much of a signature matched. It needs equal lengths, hence the size test first.
bool same(Bytes a, Bytes b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

ChannelSecurity::ChannelSecurity(std::optional<ChannelCredentials> credentials)
    : credentials_(std::move(credentials)) {
    if (credentials_) {
        auto own = Certificate::parse(credentials_->own_certificate);
        if (own) own_thumbprint_ = own->thumbprint();
    }
}

// Zero without credentials, which makes new_nonce return an empty nonce.
std::size_t ChannelSecurity::nonce_length() const {
    return credentials_ ? credentials_->policy->nonce_length : 0;
}

ByteString ChannelSecurity::new_nonce() const {
    return random_bytes(nonce_length());
}

void ChannelSecurity::install_token(std::uint32_t token_id, Bytes client_nonce,
                                    Bytes server_nonce) {
    if (!credentials_) return;
    const auto& policy = *credentials_->policy;
    auto derive = [&](Bytes secret, Bytes seed) {
        auto lengths = policy.signing_key_length + policy.encrypting_key_length;
        // One run of output is cut into signing key, encrypting key and IV, in that order. With
        // two 32-byte keys and a 16-byte block, 80 bytes are derived.
        auto bytes = p_hash(policy.symmetric_hash, secret, seed, lengths + symmetric_block_size);
        auto at = bytes.begin();
        Keys keys;
        keys.signing.assign(at, at + static_cast<long>(policy.signing_key_length));
        at += static_cast<long>(policy.signing_key_length);
        keys.encrypting.assign(at, at + static_cast<long>(policy.encrypting_key_length));
        at += static_cast<long>(policy.encrypting_key_length);
        keys.iv.assign(at, bytes.end());
        return keys;
    };
    // The old keys stay usable for chunks still under way when a token is renewed. Only one
    // generation is kept: a second renewal drops them.
    previous_ = std::move(current_);
    // Each side's keys take the other side's nonce as secret and its own as seed, so swapping the
    // arguments would exchange the two directions.
    current_ =
        TokenKeys{token_id, derive(server_nonce, client_nonce), derive(client_nonce, server_nonce)};
}

bool ChannelSecurity::encrypts() const {
    return credentials_ && credentials_->mode == MessageSecurityMode::SignAndEncrypt;
}

std::size_t ChannelSecurity::signature_size(MessageKind kind) const {
    if (!credentials_) return 0;
    // An RSA signature is as long as the modulus of the key that makes it.
    if (kind == MessageKind::OpenChannel) return credentials_->own_key.size_bytes();
    return hmac_size(credentials_->policy->symmetric_hash);
}

std::size_t ChannelSecurity::max_body(MessageKind kind, std::size_t chunk_size) const {
    // Symmetric chunks only: an OpenSecureChannel request is always one small chunk.
    constexpr std::size_t prefix = chunk_header_size + 8;
    auto room = chunk_size - prefix;
    // Encrypted content must fill whole blocks, and one byte goes to the padding size. With 8176
    // bytes of room, 16-byte blocks and a 32-byte signature, the body may have 8176 - 1 - 8 - 32 =
    // 8135 bytes. The arithmetic is unsigned, so chunk_size must be larger than all this overhead.
    if (encrypts()) room = room / symmetric_block_size * symmetric_block_size - 1;
    return room - sequence_header_size - signature_size(kind);
}

std::expected<std::vector<std::uint8_t>, UaError> ChannelSecurity::seal(
    MessageKind kind, char chunk_type, std::uint32_t channel_id, std::uint32_t token_id,
    SequenceHeader sequence, Bytes body) const {
    // Without credentials the channel announces the None policy, with neither certificate nor
    // thumbprint.
    AsymmetricSecurityHeader asymmetric{std::string(security_policy_none_uri), {}, {}};
    if (credentials_ && kind == MessageKind::OpenChannel) {
        asymmetric = {
            std::string(security_policy_namespace) + std::string(credentials_->policy->name),
            credentials_->own_certificate, credentials_->server_certificate.thumbprint()};
    }
    // The final chunk size is not known yet; each path below patches it into the prefix once it
    // is.
    auto prefix = encode_chunk_prefix(kind, chunk_type, channel_id, asymmetric, token_id);
    BinaryWriter content;
    content.u32(sequence.sequence_number);
    content.u32(sequence.request_id);
    content.raw(body);
    if (!credentials_) {
        append(prefix, content.bytes());
        patch_chunk_size(prefix, static_cast<std::uint32_t>(prefix.size()));
        return prefix;
    }
    if (kind == MessageKind::OpenChannel)
        return seal_asymmetric(std::move(prefix), content.bytes());
    return seal_symmetric(std::move(prefix), content.bytes(), token_id);
}

std::expected<std::vector<std::uint8_t>, UaError> ChannelSecurity::seal_asymmetric(
    std::vector<std::uint8_t> prefix, Bytes content) const {
    const auto& credentials = *credentials_;
    const auto& server_key = credentials.server_certificate.public_key();
    auto padding_kind = credentials.policy->asymmetric_encryption;
    auto cipher_block = server_key.size_bytes();
    auto plain_block = cipher_block - rsa_padding_overhead(padding_kind);
    // Decided by the key that encrypts, here the server's, and not by the key that signs.
    bool extra = cipher_block > rsa_2048_bytes;
    auto signature_length = credentials.own_key.size_bytes();
    auto fixed = content.size() + 1 + (extra ? 1 : 0) + signature_length;
    // Fills the last RSA block. With a 256-byte key and 42 bytes of overhead a block holds 214
    // bytes; 140 bytes of content give 140 + 1 + 256 = 397, so 31 bytes of padding reach 428, or
    // two blocks. The outer modulo turns a full block of padding into none.
    auto padding = (plain_block - fixed % plain_block) % plain_block;
    auto plain_length = fixed + padding;
    auto signed_end = prefix.size() + plain_length - signature_length;
    // The size must count the encrypted length and be in place before signing, because the
    // signature covers the header too. In the example above, 428 plain bytes become 512.
    patch_chunk_size(prefix, static_cast<std::uint32_t>(prefix.size() +
                                                        plain_length / plain_block * cipher_block));

    auto chunk = std::move(prefix);
    auto prefix_length = chunk.size();
    append(chunk, content);
    append(chunk, padding_bytes(padding, extra));
    auto signature = credentials.own_key.sign(credentials.policy->asymmetric_signature,
                                              Bytes(chunk).first(signed_end));
    if (!signature) return std::unexpected(security_failure(signature.error()));
    append(chunk, *signature);
    auto cipher = server_key.encrypt(padding_kind, Bytes(chunk).subspan(prefix_length));
    if (!cipher) return std::unexpected(security_failure(cipher.error()));
    // Cuts the plaintext and its signature off again, keeping the readable prefix for the
    // ciphertext to follow.
    chunk.resize(prefix_length);
    append(chunk, *cipher);
    return chunk;
}

std::expected<std::vector<std::uint8_t>, UaError> ChannelSecurity::seal_symmetric(
    std::vector<std::uint8_t> prefix, Bytes content, std::uint32_t token_id) const {
    const auto* keys = keys_of(token_id);
    if (!keys) return std::unexpected(security_failure("no keys for the channel's token"));
    auto hash = credentials_->policy->symmetric_hash;
    auto signature_length = hmac_size(hash);
    std::size_t padding = 0;
    if (encrypts()) {
        auto fixed = content.size() + 1 + signature_length;
        // For 50 bytes of content and a 32-byte signature, 50 + 1 + 32 = 83 needs 13 bytes of
        // padding to reach 96. In sign-only mode neither padding nor its size byte is written.
        padding = (symmetric_block_size - fixed % symmetric_block_size) % symmetric_block_size;
    }
    auto chunk = std::move(prefix);
    auto prefix_length = chunk.size();
    append(chunk, content);
    if (encrypts()) append(chunk, padding_bytes(padding, false));
    // The signature is counted before it exists, since it covers this field. CBC over whole blocks
    // keeps the length, so the size also holds after encryption.
    patch_chunk_size(chunk, static_cast<std::uint32_t>(chunk.size() + signature_length));
    append(chunk, hmac(hash, keys->client.signing, chunk));
    if (!encrypts()) return chunk;
    auto plain_length = chunk.size() - prefix_length;
    auto cipher = aes_cbc(true, keys->client.encrypting, keys->client.iv,
                          Bytes(chunk).subspan(prefix_length));
    // A result of another length is how a failed encryption is noticed here.
    if (cipher.size() != plain_length)
        return std::unexpected(security_failure("AES encryption failed"));
    chunk.resize(prefix_length);
    append(chunk, cipher);
    return chunk;
}

std::expected<OpenedChunk, UaError> ChannelSecurity::open(MessageKind kind, Bytes chunk) const {
    auto header = decode_security_header(kind, chunk.subspan(chunk_header_size));
    if (!header) return std::unexpected(UaError{header.error(), "malformed security header"});
    // Kept apart from the rest because the signature check needs these bytes exactly as they were
    // received. The chunk must be at least chunk_header_size long on entry.
    auto prefix = chunk.first(chunk_header_size + header->size);
    auto rest = chunk.subspan(prefix.size());
    std::vector<std::uint8_t> plain;
    if (!credentials_) {
        plain.assign(rest.begin(), rest.end());
    } else {
        auto opened = kind == MessageKind::OpenChannel ? open_asymmetric(prefix, *header, rest)
                                                       : open_symmetric(prefix, *header, rest);
        if (!opened) return std::unexpected(opened.error());
        plain = std::move(*opened);
    }
    auto sequenced = decode_sequenced_body(plain);
    if (!sequenced) return std::unexpected(UaError{sequenced.error(), "malformed chunk"});
    return OpenedChunk{
        std::move(*header), sequenced->sequence, {sequenced->body.begin(), sequenced->body.end()}};
}

std::expected<std::vector<std::uint8_t>, UaError> ChannelSecurity::open_asymmetric(
    Bytes signed_prefix, const SecurityHeaderView& header, Bytes rest) const {
    const auto& credentials = *credentials_;
    auto expected_uri =
        std::string(security_policy_namespace) + std::string(credentials.policy->name);
    if (header.asymmetric.security_policy_uri != expected_uri)
        return std::unexpected(
            security_failure("the server answered with another security policy"));
    auto sender = Certificate::parse(header.asymmetric.sender_certificate);
    // Having a valid certificate is not enough: it must be the very one this channel was set up
    // with, since the signature is checked against that key.
    if (!sender || !same(sender->der(), credentials.server_certificate.der()))
        return std::unexpected(security_failure("the server answered with another certificate"));
    if (!same(header.asymmetric.receiver_thumbprint, own_thumbprint_))
        return std::unexpected(security_failure("the answer is meant for another certificate"));
    auto plain = credentials.own_key.decrypt(credentials.policy->asymmetric_encryption, rest);
    if (!plain) return std::unexpected(security_failure(plain.error()));
    auto signature_length = credentials.server_certificate.public_key().size_bytes();
    // Guards the subtraction below, which would wrap around on a shorter answer.
    if (plain->size() < signature_length)
        return std::unexpected(security_failure("the answer is too short for its signature"));
    auto body_end = plain->size() - signature_length;
    std::vector<std::uint8_t> signed_part(signed_prefix.begin(), signed_prefix.end());
    append(signed_part, Bytes(*plain).first(body_end));
    if (!credentials.server_certificate.public_key().verify(
            credentials.policy->asymmetric_signature, signed_part,
            Bytes(*plain).subspan(body_end))) {
        return std::unexpected(security_failure("the server's signature does not match"));
    }
    // The padding is interpreted only after the signature has matched. The server encrypted to the
    // client's key, so that key's size decides about the extra byte, the mirror image of sealing.
    auto content = strip_padding(Bytes(*plain).first(body_end),
                                 credentials.own_key.size_bytes() > rsa_2048_bytes);
    if (!content) return std::unexpected(security_failure("malformed padding"));
    return std::vector<std::uint8_t>(content->begin(), content->end());
}

std::expected<std::vector<std::uint8_t>, UaError> ChannelSecurity::open_symmetric(
    Bytes signed_prefix, const SecurityHeaderView& header, Bytes rest) const {
    const auto* keys = keys_of(header.token_id);
    if (!keys) return std::unexpected(security_failure("a chunk of an unknown token"));
    auto hash = credentials_->policy->symmetric_hash;
    std::vector<std::uint8_t> plain(rest.begin(), rest.end());
    if (encrypts()) {
        // CBC works on whole blocks only, so another length cannot be a properly encrypted chunk.
        if (plain.empty() || plain.size() % symmetric_block_size != 0)
            return std::unexpected(security_failure("the encrypted part is not whole blocks"));
        plain = aes_cbc(false, keys->server.encrypting, keys->server.iv, rest);
    }
    auto signature_length = hmac_size(hash);
    if (plain.size() < signature_length)
        return std::unexpected(security_failure("the chunk is too short for its signature"));
    auto body_end = plain.size() - signature_length;
    std::vector<std::uint8_t> signed_part(signed_prefix.begin(), signed_prefix.end());
    append(signed_part, Bytes(plain).first(body_end));
    // Received chunks are checked with the server's keys, while sealing uses the client's.
    if (!same(hmac(hash, keys->server.signing, signed_part), Bytes(plain).subspan(body_end)))
        return std::unexpected(security_failure("the chunk's signature does not match"));
    Bytes content = Bytes(plain).first(body_end);
    if (encrypts()) {
        auto unpadded = strip_padding(content, false);
        if (!unpadded) return std::unexpected(security_failure("malformed padding"));
        content = *unpadded;
    }
    return std::vector<std::uint8_t>(content.begin(), content.end());
}

const ChannelSecurity::TokenKeys* ChannelSecurity::keys_of(std::uint32_t token_id) const {
    // The token id in a chunk selects the key set, so a chunk sent just before a renewal still
    // finds its keys in previous_.
    if (current_ && current_->token_id == token_id) return &*current_;
    if (previous_ && previous_->token_id == token_id) return &*previous_;
    return nullptr;
}

}  // namespace zq_opcua::ua
