/*
 * Signs a small package with the real minisign tool and checks that verify accepts it and refuses
 * it once the file, the trusted comment or the signature is altered. A second key pair shows that
 * a good signature by another key is refused with its own message. Malformed keys and signatures
 * must come back as errors.
 */
#include "tandrel_shell/minisign.hpp"

#include "signing_fixture.hpp"

#include <gtest/gtest.h>
#include <test_support/temp_dir.hpp>

#include <unistd.h>

namespace minisign = tandrel_shell::minisign;
using tandrel_test::SigningKey;

namespace {

// Borrows the string's memory, so the string must outlive the call that reads the span; a
// temporary such as package + "x" lives just long enough.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TEST(Minisign, BothSignatureFormsOfMinisignVerifyAndTamperingIsRefused) {
    const test_support::TempDir folder("tandrel-minisign");
    const std::filesystem::path& dir = folder.path();
    SigningKey key(dir);
    auto public_key = minisign::parse_public_key(test_support::read_bytes(key.pub()));
    ASSERT_TRUE(public_key.has_value()) << public_key.error();
    const std::string package = "new program bytes \x01\x02\x03";
    test_support::write_bytes(dir / "package", package);

    for (bool legacy : {true, false}) {
        std::string signature = key.sign(dir / "package", legacy);
        auto trusted = minisign::verify(*public_key, signature, bytes(package));
        ASSERT_TRUE(trusted.has_value())
            << (legacy ? "legacy: " : "prehashed: ") << trusted.error();
        // On success verify answers the trusted comment, here the text the fixture passes to
        // minisign with -t.
        EXPECT_EQ(*trusted, "release 9.9.9");

        EXPECT_FALSE(minisign::verify(*public_key, signature, bytes(package + "x")).has_value());
        std::string altered_comment = signature;
        // The new text is as long as the old, 13 characters, so only the comment's content
        // changes.
        altered_comment.replace(altered_comment.find("release 9.9.9"), 13, "release 9.9.8");
        EXPECT_FALSE(minisign::verify(*public_key, altered_comment, bytes(package)).has_value());
        std::string flipped = signature;
        // Lands on the 20th character of the second line, past the encoded key id, and swaps one
        // base64 letter for another: the line still decodes, but to a different signature.
        auto line = flipped.find('\n') + 20;
        flipped[line] = flipped[line] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(minisign::verify(*public_key, flipped, bytes(package)).has_value());
    }

    SigningKey other(dir / "other");
    auto other_key = minisign::parse_public_key(test_support::read_bytes(other.pub()));
    ASSERT_TRUE(other_key.has_value());
    auto foreign = minisign::verify(*other_key, key.sign(dir / "package", false), bytes(package));
    ASSERT_FALSE(foreign.has_value());
    EXPECT_EQ(foreign.error(), "signature: made with another key");
}

TEST(Minisign, MalformedInputIsAnError) {
    EXPECT_FALSE(minisign::parse_public_key("").has_value());
    EXPECT_FALSE(minisign::parse_public_key("untrusted comment: x\nnot base64!").has_value());
    minisign::PublicKey key;
    EXPECT_FALSE(minisign::verify(key, "one line", {}).has_value());
}
