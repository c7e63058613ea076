/*
 * Checks the client's plain conversion functions and how the client answers when it has no
 * session. Most tests walk a table whose rows pair an input with the value or the failure text it
 * must give. Each loop first asserts which of the two came back, because only then may the value
 * or the error be read. Failure texts are compared whole, so rewording a message in the client
 * breaks the matching rows. No test needs a server, and all they share is one constant and one
 * small JSON helper.
 */
#include "zq_opcua/opcua_client.hpp"

#include <gtest/gtest.h>
#include <json_io/parse.hpp>

#include <cmath>
#include <limits>

namespace zq_opcua::opcua_client {
namespace {

// Ends in `#`, so a policy's standard short name can be appended as it is.
const std::string uri_prefix = "http://opcfoundation.org/UA/SecurityPolicy#";

// Blanks around the text and letter case do not count, and the underscores of the Aes names may be
// left out. The result is still the one standard spelling: `aes128sha256rsaoaep` in any case gives
// `Aes128_Sha256_RsaOaep` after the prefix. Empty or blank text means None.
TEST(PolicyUri, ShortNamesAndUrisInAnyCaseMapToTheStandardUri) {
    const std::pair<std::string, std::string> cases[] = {
        {"Basic256Sha256", "Basic256Sha256"},
        {"  basic256sha256 \t", "Basic256Sha256"},
        {"HTTP://OPCFOUNDATION.ORG/UA/SECURITYPOLICY#BASIC256SHA256", "Basic256Sha256"},
        {"basic256", "Basic256"},
        {uri_prefix + "Basic256", "Basic256"},
        {"Basic128Rsa15", "Basic128Rsa15"},
        {"aes128_sha256_rsaoaep", "Aes128_Sha256_RsaOaep"},
        {"Aes128Sha256RsaOaep", "Aes128_Sha256_RsaOaep"},
        {uri_prefix + "aes128_sha256_rsaoaep", "Aes128_Sha256_RsaOaep"},
        {"AES256_SHA256_RSAPSS", "Aes256_Sha256_RsaPss"},
        {"aes256sha256rsapss", "Aes256_Sha256_RsaPss"},
        {"", "None"},
        {" ", "None"},
        {"none", "None"},
        {"NONE", "None"},
        {uri_prefix + "None", "None"},
    };
    for (const auto& [input, name] : cases) {
        auto uri = policy_uri(input);
        // The text after `<<` is evaluated only when the assertion fails, so `error()` is not
        // called on a result that holds a value.
        ASSERT_TRUE(uri) << input << ": " << uri.error();
        EXPECT_EQ(*uri, uri_prefix + name) << input;
    }
}

// A misspelt policy must not quietly become no security at all.
TEST(PolicyUri, AnyOtherTextIsAnError) {
    // The list of names closes every failure text in this table, so a policy added to the client's
    // message has to be added here too.
    const std::string known =
        " (known: None, Basic256, Basic128Rsa15, Basic256Sha256, Aes128_Sha256_RsaOaep, "
        "Aes256_Sha256_RsaPss)";
    // The input is quoted back in a form fit for one log line: a line break shows up as a
    // backslash and an `n`, and 1000 characters are cut to the first 200 plus an ellipsis inside
    // the backquotes. Near misses are refused as well: `Basic128` is only the start of a known
    // name, and the inner blank in `basic 256` is not removed.
    const std::pair<std::string, std::string> cases[] = {
        {"Basic256Sha265", "unknown security policy `Basic256Sha265`" + known},
        {"aes-128", "unknown security policy `aes-128`" + known},
        {"Basic128", "unknown security policy `Basic128`" + known},
        {"basic 256", "unknown security policy `basic 256`" + known},
        {"#Basic256", "unknown security policy `#Basic256`" + known},
        {"no\nne", "unknown security policy `no\\nne`" + known},
        {std::string(1000, 'x'),
         "unknown security policy `" + std::string(200, 'x') + "…`" + known},
    };
    for (const auto& [input, error] : cases) {
        auto uri = policy_uri(input);
        ASSERT_FALSE(uri) << input;
        EXPECT_EQ(uri.error(), error);
    }
}

// Blanks around the name, letter case and underscores are ignored, and `Encrypt` alone already
// means signing too. Empty text gives None, while a misspelt name is an error.
TEST(ParseMode, NamesOfNoneSignAndSignAndEncryptElseAnError) {
    const std::pair<std::string, MessageSecurityMode> cases[] = {
        {"Sign", MessageSecurityMode::Sign},
        {" sign ", MessageSecurityMode::Sign},
        {"SIGN_AND_ENCRYPT", MessageSecurityMode::SignAndEncrypt},
        {"SignAndEncrypt", MessageSecurityMode::SignAndEncrypt},
        {"signencrypt", MessageSecurityMode::SignAndEncrypt},
        {"Encrypt", MessageSecurityMode::SignAndEncrypt},
        {"none", MessageSecurityMode::None},
        {"None", MessageSecurityMode::None},
        {"", MessageSecurityMode::None},
    };
    for (const auto& [input, mode] : cases) {
        auto parsed = parse_mode(input);
        ASSERT_TRUE(parsed) << input << ": " << parsed.error();
        EXPECT_EQ(*parsed, mode) << input;
    }
    // Hyphens are not skipped the way underscores are, and a longer word that begins with `sign`
    // does not pass for Sign. Taking each literal as a std::string lets the expected message be
    // joined with `+`.
    for (const std::string input : {"SignAndEncrpyt", "signature", "sign-and-encrypt"}) {
        auto parsed = parse_mode(input);
        ASSERT_FALSE(parsed) << input;
        EXPECT_EQ(parsed.error(),
                  "unknown security mode `" + input + "` (known: None, Sign, SignAndEncrypt)");
    }
}

struct NodeIdCase {
    std::string text;
    std::variant<NodeId, std::string> expected;  // the id, or the failure text
};

// Only the first `;` separates namespace and identifier, so `s=a;b` keeps its second one. The `=`
// after `i` or `s` may be missing: `i85` is the number 85 and `sFoo` the string `Foo`. Anything
// else becomes a string identifier as a whole, including `g=abc` and `b=YQ==`. The `ns=` prefix
// must match exactly, without a leading blank or capitals. Numbers may carry a plus sign and must
// fit: 65535 is the last namespace and 4294967295 the last numeric id. In `99999999999x` the
// overflow is met before the `x`, so it is the error reported.
TEST(ParseNodeId, FormsAndFailureTexts) {
    const NodeIdCase cases[] = {
        {"ns=2;i=85", NodeId::numeric(2, 85)},
        {"ns=2;s=Line1.Speed", NodeId::string(2, "Line1.Speed")},
        {"ns=0;Foo", NodeId::string(0, "Foo")},
        {"ns=2;sFoo", NodeId::string(2, "Foo")},
        {"ns=2;i85", NodeId::numeric(2, 85)},
        {"ns=2;g=abc", NodeId::string(2, "g=abc")},
        {"ns=2;b=YQ==", NodeId::string(2, "b=YQ==")},
        {"ns=2;s=a;b", NodeId::string(2, "a;b")},
        {"ns=2;", NodeId::string(2, "")},
        {"ns=+7;i=+4294967295", NodeId::numeric(7, 4294967295u)},
        {"ns=65535;s=x", NodeId::string(65535, "x")},
        {"ns=2;s=", NodeId::string(2, "")},
        {"i=85", "missing ns="},
        {"NS=2;i=85", "missing ns="},
        {" ns=2;i=85", "missing ns="},
        {"ns=2", "missing ;"},
        {"ns=65536;i=1", "number too large to fit in target type"},
        {"ns=2;i=4294967296", "number too large to fit in target type"},
        {"ns=99999999999x;i=1", "number too large to fit in target type"},
        {"ns=;i=1", "cannot parse integer from empty string"},
        {"ns=2;i=", "cannot parse integer from empty string"},
        {"ns=2;i", "cannot parse integer from empty string"},
        {"ns=-1;i=1", "invalid digit found in string"},
        {"ns=+;i=1", "invalid digit found in string"},
        {"ns= 2;i=1", "invalid digit found in string"},
        {"ns=2;i=x", "invalid digit found in string"},
        {"ns=2;i=-5", "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_node_id(c.text);
        // The alternative held by `expected` decides whether the row must succeed or fail.
        if (const auto* id = std::get_if<NodeId>(&c.expected)) {
            ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
            EXPECT_EQ(*parsed, *id) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error(), std::get<std::string>(c.expected)) << c.text;
        }
    }
}

// The parse result is dereferenced without a test, so the text passed in must be valid JSON, as it
// is in each row of the table below.
json_io::Value json(std::string_view text) {
    return *json_io::parse(text);
}

// A type of its own for the failure text: a Variant can hold a string too, so a bare string in the
// table could be taken for an expected value.
struct Failure {
    std::string text;
};

struct ToVariantCase {
    std::string json;
    std::string data_type;
    std::variant<Variant, Failure> expected;
};

// Integers are read at 64 bits and then cut to the target width, so they wrap: 70000 as Int16 is
// 70000 - 65536 = 4464, and 4294967297 as Int32 is 1. What does not fit the 64-bit read is an
// error, as is a negative number for an unsigned type. A number written with a fraction or
// exponent is no integer, even `2.0` or `1e3`. Type names are case-sensitive, and an empty or
// unlisted one such as `boolean` or `DateTime` is treated as Double.
TEST(JsonToVariant, ConversionTable) {
    const ToVariantCase cases[] = {
        {"true", "Boolean", Variant{true}},
        {"1", "Boolean", Failure{"expected bool"}},
        {"-5", "Int16", Variant{std::int16_t{-5}}},
        {"70000", "Int16", Variant{std::int16_t{4464}}},
        {"4294967297", "Int32", Variant{std::int32_t{1}}},
        {"-9223372036854775808", "Int64", Variant{std::numeric_limits<std::int64_t>::min()}},
        {"9223372036854775807", "Int64", Variant{std::numeric_limits<std::int64_t>::max()}},
        {"9223372036854775808", "Int64", Failure{"expected integer"}},
        {"1.5", "Int32", Failure{"expected integer"}},
        {"1e3", "Int32", Failure{"expected integer"}},
        {"\"5\"", "Int32", Failure{"expected integer"}},
        {"65537", "UInt16", Variant{std::uint16_t{1}}},
        {"4000000000", "UInt32", Variant{std::uint32_t{4000000000u}}},
        {"18446744073709551615", "UInt64", Variant{std::numeric_limits<std::uint64_t>::max()}},
        {"-1", "UInt16", Failure{"expected unsigned integer"}},
        {"2.0", "UInt32", Failure{"expected unsigned integer"}},
        {"0.1", "Float", Variant{0.1f}},
        {"3", "Float", Variant{3.0f}},
        {"null", "Float", Failure{"expected number"}},
        {"2.5", "Double", Variant{2.5}},
        {"-7", "Double", Variant{-7.0}},
        {"false", "Double", Failure{"expected number"}},
        {"\"abc\"", "String", Variant{std::string("abc")}},
        {"5", "String", Failure{"expected string"}},
        {"3", "", Variant{3.0}},
        {"true", "boolean", Failure{"expected number"}},
        {"\"x\"", "", Failure{"expected number"}},
        {"null", "", Failure{"expected number"}},
        {"4", "DateTime", Variant{4.0}},
    };
    for (const auto& c : cases) {
        auto variant = json_to_variant(json(c.json), c.data_type);
        auto label = c.json + " as " + c.data_type;
        if (const auto* value = std::get_if<Variant>(&c.expected)) {
            ASSERT_TRUE(variant) << label << ": " << variant.error();
            EXPECT_EQ(*variant, *value) << label;
        } else {
            ASSERT_FALSE(variant) << label;
            EXPECT_EQ(variant.error(), std::get<Failure>(c.expected).text) << label;
        }
    }
}

// Signed integers widen to 64-bit signed and unsigned ones to 64-bit unsigned. A Float is widened,
// not rounded to its short decimal form, so 0.1f is expected as `static_cast<double>(0.1f)`, which
// differs from 0.1. NaN and infinity become null because JSON has no number for them. Dates come
// out as ticks, with a negative count raised to 0 and the end of time given as the largest Int64.
TEST(VariantToJson, ConversionTable) {
    const std::pair<Variant, json_io::Value> cases[] = {
        {Variant{}, nullptr},
        {true, true},
        {std::int8_t{-3}, std::int64_t{-3}},
        {std::uint8_t{200}, std::uint64_t{200}},
        {std::int16_t{-300}, std::int64_t{-300}},
        {std::uint16_t{65535}, std::uint64_t{65535}},
        {std::int32_t{-2}, std::int64_t{-2}},
        {std::uint32_t{4000000000u}, std::uint64_t{4000000000u}},
        {std::int64_t{5000000000}, std::int64_t{5000000000}},
        {std::uint64_t{18446744073709551615u}, std::uint64_t{18446744073709551615u}},
        {0.1f, static_cast<double>(0.1f)},
        {2.5, 2.5},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
        {-std::numeric_limits<float>::infinity(), nullptr},
        {std::string("hi"), "hi"},
        {std::string(), ""},
        {ua::DateTime{ua::DateTime::unix_epoch_ticks}, ua::DateTime::unix_epoch_ticks},
        {ua::DateTime{-5}, std::int64_t{0}},
        {ua::DateTime{ua::DateTime::end_of_time_ticks}, std::numeric_limits<std::int64_t>::max()},
        {ua::OtherVariant{19}, nullptr},
        {ua::OtherVariant{0x86}, nullptr},
    };
    for (const auto& [variant, expected] : cases) {
        // The rows have no names, so the index of the held alternative tells which kind of value
        // failed.
        EXPECT_EQ(variant_to_json(variant), expected) << "variant index " << variant.index();
    }
}

// Even an empty tag list fails, so a missing session is noticed before the list is looked at.
// Disconnecting with nothing connected counts as success, which lets callers clean up without
// asking first.
TEST(ClientWithoutSession, ReadsWritesAndSessionFailWithNotConnected) {
    OpcUaProtocolClient client;
    EXPECT_EQ(client.read_tags({{"ns=2;s=Memory.7", "Memory_7", ""}}).error(), "Not connected");
    EXPECT_EQ(client.read_tags({}).error(), "Not connected");
    EXPECT_EQ(client.write_tag({"ns=2;s=Memory.7", "Memory_7", ""}, {}).error(), "Not connected");
    EXPECT_EQ(client.session().error(), "Not connected");
    EXPECT_TRUE(client.disconnect());
    EXPECT_FALSE(client.config());
}

}  // namespace
}  // namespace zq_opcua::opcua_client
