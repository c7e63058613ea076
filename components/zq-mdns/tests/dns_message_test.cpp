/*
 * Checks the DNS message parser and the query writer, along with the text forms of names and
 * addresses. Input is either a recorded response read by golden() or a datagram laid out with
 * Packet, whose chained calls append fields in wire order. The counts in a Packet header are not
 * tied to what follows, which lets a test promise more than it sends. Accepted messages are
 * compared with expected fields and most refused ones with the exact error text, so rewording an
 * error means changing it here too.
 */
#include "packet_builder.hpp"

#include <gtest/gtest.h>
#include <zq_mdns/dns_message.hpp>
#include <zq_mdns/ip_address.hpp>

#include <fstream>
#include <iterator>

namespace zq_mdns {
namespace {

using test::Packet;

// Real responses of a zeroconf responder, also the seeds of the parser's fuzz target.
std::vector<std::uint8_t> golden(const std::string& file) {
    std::ifstream in(std::string(TANDREL_SOURCE_DIR) +
                         "/components/zq-mdns/tests/fuzz-corpus/zq_mdns_message_fuzz/" + file,
                     std::ios::binary);
    // Binary mode and istreambuf_iterator keep the bytes as they are; istream_iterator would skip
    // those that look like white space.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const Name service_type = name_from_text("_tandrel-runtime._tcp.local.");
const Name instance = name_from_text("Line A._tandrel-runtime._tcp.local.");
const Name host = name_from_text("line-a.local.");

// The cache-flush bit is on by default because a host's or an instance's own records carry it. PTR
// records are shared between the instances of a type, so the expected PTR passes false.
ResourceRecord record(Name name, std::uint16_t type, std::uint32_t ttl, RecordData data,
                      bool cache_flush = true) {
    return ResourceRecord{std::move(name), type, class_in, cache_flush, ttl, std::move(data)};
}

// An announcement as a real responder sends it: five records, names compressed everywhere.
TEST(DnsMessage, ReadsARealAnnouncement) {
    auto message = parse_message(golden("announce.bin"));
    ASSERT_TRUE(message) << message.error();
    EXPECT_TRUE(message->is_response());
    EXPECT_TRUE(message->questions.empty());
    std::vector<ResourceRecord> expected{
        record(service_type, record_type::ptr, 4500, PtrData{instance}, false),
        record(instance, record_type::srv, 120, SrvData{0, 0, 8080, host}),
        record(instance, record_type::txt, 4500, TxtData{{"v=1"}}),
        record(host, record_type::a, 120, AData{{127, 0, 0, 2}}),
        record(host, record_type::aaaa, 120,
               AaaaData{{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}}),
    };
    // Compares whole records in order, which also proves that the top bit of the class field is
    // split off: 0x8001 on the wire must read as class_in with cache_flush set.
    EXPECT_EQ(message->answers, expected);
}

TEST(DnsMessage, ReadsAnswersAndAdditionalsOfAQueryReply) {
    auto message = parse_message(golden("query-answer.bin"));
    ASSERT_TRUE(message) << message.error();
    ASSERT_EQ(message->answers.size(), 1u);
    EXPECT_EQ(message->answers[0].data, RecordData(PtrData{instance}));
    // ASSERT rather than EXPECT, since the next line indexes into the vector.
    ASSERT_EQ(message->additionals.size(), 4u);
    EXPECT_EQ(message->additionals[3].data, RecordData(AData{{127, 0, 0, 2}}));
}

TEST(DnsMessage, GoodbyeCarriesTtlZero) {
    auto message = parse_message(golden("goodbye.bin"));
    ASSERT_TRUE(message) << message.error();
    // Without this, a message with no answers would pass the loop below unchecked.
    ASSERT_FALSE(message->answers.empty());
    for (const ResourceRecord& r : message->answers) EXPECT_EQ(r.ttl, 0u) << to_text(r.name);
}

// Each cut takes away something the header's counts still promise, so the parser may never settle
// for a partial message. This needs a recording that ends exactly with its last record; trailing
// bytes could be cut without loss.
TEST(DnsMessage, EveryShorterPrefixOfARealMessageIsRefused) {
    std::vector<std::uint8_t> whole = golden("announce.bin");
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_FALSE(parse_message(std::span(whole).first(size))) << size;
    }
}

TEST(DnsMessage, SkipsUnknownRecordTypesAndReadsEmptyTxt) {
    Packet p = Packet::response(0, 3);
    // The parser has to step over these three bytes by the record's length, or it would look for
    // the next name in the wrong place.
    p.name({"x", "local"}).record_header(99, 10, 3).raw({1, 2, 3});
    // The header takes 12 bytes, so offset 12 is where the first name, x.local., begins. Length 0
    // must give a TXT without strings, not an error.
    p.pointer(12).record_header(record_type::txt, 10, 0);
    // Length 4 covers two strings, each one length byte and one character.
    p.pointer(12).record_header(record_type::txt, 10, 4).raw({1, 'a', 1, 'b'});
    auto message = parse_message(p.bytes);
    ASSERT_TRUE(message) << message.error();
    EXPECT_EQ(message->answers[0].data, RecordData(OtherData{}));
    EXPECT_EQ(message->answers[1].data, RecordData(TxtData{}));
    EXPECT_EQ(message->answers[2].data, RecordData(TxtData{{"a", "b"}}));
    EXPECT_EQ(message->answers[2].name, name_from_text("x.local."));
}

// Each question's name points at the one before, so the n-th needs n-1 jumps.
Packet pointer_chain(int questions) {
    Packet p = Packet::response(static_cast<std::uint16_t>(questions), 0);
    // Offsets are noted before a name is written. With three questions the names start at 12, 19
    // and 25: the first question takes 3 + 4 bytes, the second 2 + 4. The third name points at 19,
    // which points at 12, so it takes two jumps.
    std::size_t previous = p.size();
    p.name({"a"}).u16(record_type::ptr).u16(1);
    for (int i = 1; i < questions; ++i) {
        std::size_t here = p.size();
        p.pointer(static_cast<std::uint16_t>(previous)).u16(record_type::ptr).u16(1);
        previous = here;
    }
    return p;
}

std::string labels_of(std::size_t total_wire_length) {
    // Labels of 63 bytes and one shorter label so that the wire length (with the root) is exact.
    std::string text;
    // One byte is set aside for the root, and each label costs its length plus one. For 255, 254
    // bytes are left and give labels of 63, 63, 63 and 61; for 256 the last label has 62. Neither
    // total leaves a lone byte, which would come out as an empty label.
    std::size_t left = total_wire_length - 1;
    while (left > 0) {
        std::size_t label = std::min<std::size_t>(63, left - 1);
        text += std::string(label, 'x') + ".";
        left -= label + 1;
    }
    return text;
}

// Writes the name by hand because encode_query refuses one that is too long. Nothing is
// compressed, so the wire length is the one labels_of() worked out.
Packet question_named(const std::string& text) {
    Packet p = Packet::response(1, 0);
    for (const std::string& label : name_from_text(text).labels) {
        p.u8(static_cast<std::uint8_t>(label.size()));
        p.bytes.insert(p.bytes.end(), label.begin(), label.end());
    }
    p.u8(0).u16(record_type::ptr).u16(1);
    return p;
}

TEST(DnsMessage, BoundsNamesAndCompression) {
    // The limit is inclusive: with one question more than max_compression_jumps, the last name
    // needs exactly that many jumps. One further question goes over it.
    EXPECT_TRUE(parse_message(pointer_chain(max_compression_jumps + 1).bytes));
    auto chain = parse_message(pointer_chain(max_compression_jumps + 2).bytes);
    ASSERT_FALSE(chain);
    EXPECT_EQ(chain.error(), "too many name compression pointers");

    auto longest = parse_message(question_named(labels_of(255)).bytes);
    ASSERT_TRUE(longest) << longest.error();
    // Comparing the text shows that a name at the limit is read whole and not cut short.
    EXPECT_EQ(to_text(longest->questions[0].name), labels_of(255));
    auto too_long = parse_message(question_named(labels_of(256)).bytes);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "name longer than 255 bytes");
}

// One refused datagram: what names the case in a failure report, error is the full text the parser
// must answer.
struct Malformed {
    const char* what;
    Packet packet;
    const char* error;
};

// The first name starts at offset 12, so pointer(12) there points at itself and pointer(16) points
// ahead. Label byte 0x41 has top bits 01, neither a plain label nor a pointer. In the record cases
// the declared length disagrees with the content: an SRV of 7 bytes has 6 fixed ones and one for a
// target that needs 6, while an SRV of 8 has one byte left after the root. Where two answers are
// promised and one is sent, the parser fails on the second one's name.
TEST(DnsMessage, RefusesMalformedMessages) {
    std::vector<Malformed> cases{
        {"header of 11 bytes", Packet{{0, 0, 0x84, 0, 0, 0, 0, 0, 0, 0, 0}}, "truncated header"},
        {"pointer to itself", Packet::response(1, 0).pointer(12).u16(12).u16(1),
         "name compression pointer does not point back"},
        {"pointer forward", Packet::response(1, 0).pointer(16).u16(12).u16(1).name({"a"}),
         "name compression pointer does not point back"},
        {"pointer cut after one byte", Packet::response(1, 0).u8(0xC0), "truncated name"},
        {"label longer than the message", Packet::response(1, 0).raw({5, 'a', 'b'}),
         "truncated name"},
        {"name without its root", Packet::response(1, 0).raw({1, 'a'}), "truncated name"},
        {"extended label type", Packet::response(1, 0).raw({0x41, 0}).u16(12).u16(1),
         "unknown label type"},
        {"question without class", Packet::response(1, 0).name({"a"}).u16(12),
         "truncated question"},
        {"more answers than sent",
         Packet::response(0, 2).name({"a"}).record_header(1, 1, 4).raw({1, 2, 3, 4}),
         "truncated name"},
        {"record without length", Packet::response(0, 1).name({"a"}).u16(1).u16(1).u32(1),
         "truncated record"},
        {"data past the message",
         Packet::response(0, 1).name({"a"}).record_header(1, 1, 5).raw({1, 2, 3, 4}),
         "record data runs past the message"},
        {"A of five bytes",
         Packet::response(0, 1).name({"a"}).record_header(1, 1, 5).raw({1, 2, 3, 4, 5}),
         "A record of 5 bytes"},
        {"AAAA of four bytes",
         Packet::response(0, 1).name({"a"}).record_header(28, 1, 4).raw({1, 2, 3, 4}),
         "AAAA record of 4 bytes"},
        {"TXT string past its record",
         Packet::response(0, 1).name({"a"}).record_header(16, 1, 2).raw({5, 'a'}),
         "TXT string longer than its record"},
        {"SRV too short",
         Packet::response(0, 1).name({"a"}).record_header(33, 1, 6).raw({0, 0, 0, 0, 0, 80}),
         "SRV record of 6 bytes"},
        {"SRV target past its record",
         Packet::response(0, 1)
             .name({"a"})
             .record_header(33, 1, 7)
             .raw({0, 0, 0, 0, 0, 80})
             .name({"host"}),
         "name runs past its record"},
        {"SRV with bytes after its target",
         Packet::response(0, 1).name({"a"}).record_header(33, 1, 8).raw({0, 0, 0, 0, 0, 80, 0, 0}),
         "SRV record longer than its name"},
        {"PTR with bytes after its target",
         Packet::response(0, 1).name({"a"}).record_header(12, 1, 3).name({}).raw({0, 0}),
         "PTR record longer than its name"},
    };
    for (const Malformed& c : cases) {
        auto message = parse_message(c.packet.bytes);
        // Stops at the first datagram that is accepted, because there is no error to read from it.
        ASSERT_FALSE(message) << c.what;
        EXPECT_EQ(message.error(), c.error) << c.what;
    }
}

TEST(DnsMessage, WritesQueriesThatReadBack) {
    std::vector<Question> questions{{service_type, record_type::ptr},
                                    {host, record_type::aaaa, class_in, true}};
    auto query = encode_query(questions);
    ASSERT_TRUE(query) << query.error();
    // The header of a query: ID and flags are zero and the question count is 2.
    Packet expected{{0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}};
    expected.name({"_tandrel-runtime", "_tcp", "local"}).u16(12).u16(1);
    // The question's fourth field, true, becomes the top bit of the class, so class 1 goes out as
    // 0x8001. Both names end in "local", yet the label is written out twice: the writer does not
    // compress.
    expected.name({"line-a", "local"}).u16(28).u16(0x8001);
    EXPECT_EQ(*query, expected.bytes);
    auto back = parse_message(*query);
    ASSERT_TRUE(back) << back.error();
    EXPECT_FALSE(back->is_response());
    // The flag and the class must come apart again on reading, or the second question would
    // differ.
    EXPECT_EQ(back->questions, questions);
}

TEST(DnsMessage, RefusesNamesThatCannotBeWritten) {
    // A length byte has six bits for the length, so 63 is the longest label; 64 would run into the
    // bits that mark the label type.
    std::vector<Question> long_label{{Name{{std::string(64, 'x'), "local"}}, record_type::a}};
    EXPECT_FALSE(encode_query(long_label));
    // An empty label would be written as a zero byte, which readers take for the end of the name.
    std::vector<Question> empty_label{{name_from_text("a..local."), record_type::a}};
    EXPECT_FALSE(encode_query(empty_label));
    std::vector<Question> long_name{{name_from_text(labels_of(256)), record_type::a}};
    EXPECT_FALSE(encode_query(long_name));
}

TEST(DnsName, ComparesWithoutAsciiCaseAndPrintsWithTheRootDot) {
    // The root dot is optional in the input, and both forms give the same name.
    EXPECT_TRUE(same_name(name_from_text("Line-A.LOCAL."), name_from_text("line-a.local")));
    EXPECT_FALSE(same_name(name_from_text("line-a.local."), name_from_text("line-b.local.")));
    EXPECT_EQ(name_key(name_from_text("Line A._Tandrel._tcp.local")),
              "line a._tandrel._tcp.local.");
    // A name without labels is the root itself.
    EXPECT_EQ(to_text(Name{}), ".");
}

TEST(IpAddressText, DottedAndCompressedForms) {
    EXPECT_EQ(IpAddress::v4({192, 0, 2, 7}).text(), "192.0.2.7");
    // The address has two runs of two zero groups, 2001:db8:0:0:1:0:0:1. Only one may become "::",
    // and it is the first.
    EXPECT_EQ(IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}).text(),
              "2001:db8::1:0:0:1");
    EXPECT_EQ(IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).text(),
              "fe80::1");
}

}  // namespace
}  // namespace zq_mdns
