/*
 * Parses one DNS datagram into a Message, or answers an error text. A single Reader walks the
 * bytes from front to back: parse_message reads the header counts, then the questions, then the
 * three record sections, and read_data picks the layout of each record by its type. Each step must
 * leave the position exactly behind what it read, because the next one starts there. The first
 * malformed field fails the whole message, so no half-read message reaches the caller.
 */
#include "zq_mdns/dns_message.hpp"

#include <fmt/format.h>

namespace zq_mdns {
namespace {

using Failure = std::unexpected<std::string>;

// Reads big-endian fields and names from one datagram; every read checks the bounds.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t position() const { return position_; }

    std::expected<std::uint16_t, std::string> u16(std::string_view what) {
        // The position stays at or below the size, so this subtraction cannot wrap, whereas adding
        // to the position would need an overflow check of its own.
        if (bytes_.size() - position_ < 2) return Failure(fmt::format("truncated {}", what));
        // High byte first: 0x14 0xE9 gives 0x14E9, which is 5353.
        std::uint16_t value =
            static_cast<std::uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
        position_ += 2;
        return value;
    }

    std::expected<std::uint32_t, std::string> u32(std::string_view what) {
        auto high = u16(what);
        if (!high) return Failure(high.error());
        auto low = u16(what);
        if (!low) return Failure(low.error());
        return static_cast<std::uint32_t>(*high) << 16 | *low;
    }

    // Copies `size` bytes; the caller has checked that they are there.
    template <std::size_t N>
    std::array<std::uint8_t, N> bytes_array() {
        std::array<std::uint8_t, N> out{};
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), N, out.begin());
        position_ += N;
        return out;
    }

    // Like bytes_array, this relies on the caller having checked the size. The explicit length
    // keeps zero bytes inside the text.
    std::string text(std::size_t size) {
        std::string out(reinterpret_cast<const char*>(bytes_.data()) + position_, size);
        position_ += size;
        return out;
    }

    std::size_t remaining() const { return bytes_.size() - position_; }
    void skip(std::size_t size) { position_ += size; }

    // A possibly compressed name starting at the current position; the position moves past the
    // name's bytes in place (up to and including the first pointer).
    std::expected<Name, std::string> name() {
        Name name;
        // The scan runs on its own offset, since after a pointer it reads elsewhere in the
        // datagram while position_ has to stay with the record.
        std::size_t at = position_;
        std::size_t wire_length = 1;  // the root label
        int jumps = 0;
        bool jumped = false;
        for (;;) {
            if (at >= bytes_.size()) return Failure("truncated name");
            std::uint8_t length = bytes_[at];
            // Both top bits set mark a two-byte pointer whose other 14 bits are an offset from the
            // start of the message: 0xC0 0x0C points at byte 12, just behind the header.
            if ((length & 0xC0) == 0xC0) {
                if (at + 1 >= bytes_.size()) return Failure("truncated name");
                std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | bytes_[at + 1];
                // Only a name written earlier may be pointed at, so pointers cannot loop.
                if (target >= at) return Failure("name compression pointer does not point back");
                // Labels met after a jump can carry the scan forward again, so the work for one
                // name is bounded by this count together with the length limit below.
                if (++jumps > max_compression_jumps) {
                    return Failure("too many name compression pointers");
                }
                // Only the first pointer settles where the name ends in place; later ones lie in
                // data that belongs to an earlier name.
                if (!jumped) position_ = at + 2;
                jumped = true;
                at = target;
                continue;
            }
            // 0x40 and 0x80 are neither a label length nor a pointer, so what follows them cannot
            // be interpreted.
            if ((length & 0xC0) != 0) return Failure("unknown label type");
            if (length == 0) {
                if (!jumped) position_ = at + 1;
                return name;
            }
            // Counts the expanded name, with labels reached through pointers, so a small datagram
            // cannot unfold into a huge name.
            wire_length += 1 + length;
            if (wire_length > max_name_length) return Failure("name longer than 255 bytes");
            if (bytes_.size() - at - 1 < length) return Failure("truncated name");
            name.labels.emplace_back(reinterpret_cast<const char*>(bytes_.data()) + at + 1, length);
            at += 1 + length;
        }
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

std::expected<Question, std::string> read_question(Reader& in) {
    Question question;
    auto name = in.name();
    if (!name) return Failure(name.error());
    question.name = std::move(*name);
    auto type = in.u16("question");
    if (!type) return Failure(type.error());
    auto qclass = in.u16("question");
    if (!qclass) return Failure(qclass.error());
    question.type = *type;
    // In a question the top bit of the class is the wish for a unicast answer: 0x8001 is class 1
    // with the wish set.
    question.qclass = *qclass & 0x7FFF;
    question.unicast_response = (*qclass & 0x8000) != 0;
    return question;
}

std::expected<TxtData, std::string> read_txt(Reader& in, std::size_t length) {
    TxtData txt;
    std::size_t end = in.position() + length;
    // Every turn consumes at least the length byte, so the loop ends even on empty strings; a
    // record of length 0 gives no strings.
    while (in.position() < end) {
        std::size_t size = in.bytes_array<1>()[0];
        // Checked against the end of the record rather than of the datagram, or a string could
        // swallow the start of the next record.
        if (end - in.position() < size) return Failure("TXT string longer than its record");
        txt.strings.push_back(in.text(size));
    }
    return txt;
}

// The record data of the types we read; `length` bytes are known to be present.
std::expected<RecordData, std::string> read_data(Reader& in, std::uint16_t type,
                                                 std::size_t length) {
    std::size_t end = in.position() + length;
    auto name_within = [&]() -> std::expected<Name, std::string> {
        auto name = in.name();
        // The name reader knows only the bounds of the datagram, so the end of the record has to
        // be checked separately here.
        if (name && in.position() > end) return Failure("name runs past its record");
        return name;
    };
    switch (type) {
        case record_type::a:
            if (length != 4) return Failure(fmt::format("A record of {} bytes", length));
            return AData{in.bytes_array<4>()};
        case record_type::aaaa:
            if (length != 16) return Failure(fmt::format("AAAA record of {} bytes", length));
            return AaaaData{in.bytes_array<16>()};
        case record_type::ptr: {
            auto target = name_within();
            if (!target) return Failure(target.error());
            // Leftover bytes would put the next record's start in the wrong place, so the name
            // must fill the record exactly.
            if (in.position() != end) return Failure("PTR record longer than its name");
            return PtrData{std::move(*target)};
        }
        case record_type::srv: {
            // Three 16-bit fields take six bytes and the shortest name, the root, takes one. With
            // the length already checked against the datagram, the three reads below cannot fail
            // and are dereferenced directly.
            if (length < 7) return Failure(fmt::format("SRV record of {} bytes", length));
            SrvData srv;
            srv.priority = *in.u16("SRV record");
            srv.weight = *in.u16("SRV record");
            srv.port = *in.u16("SRV record");
            auto target = name_within();
            if (!target) return Failure(target.error());
            if (in.position() != end) return Failure("SRV record longer than its name");
            srv.target = std::move(*target);
            return srv;
        }
        case record_type::txt: {
            auto txt = read_txt(in, length);
            if (!txt) return Failure(txt.error());
            return *txt;
        }
        default:
            // Types not read here are stepped over, so the records behind them can still be
            // parsed.
            in.skip(length);
            return OtherData{};
    }
}

std::expected<ResourceRecord, std::string> read_record(Reader& in) {
    ResourceRecord record;
    auto name = in.name();
    if (!name) return Failure(name.error());
    record.name = std::move(*name);
    auto type = in.u16("record");
    auto rclass = in.u16("record");
    auto ttl = in.u32("record");
    auto length = in.u16("record");
    // The four reads are judged together: a failed one leaves an error in its result, and no value
    // is used before this test.
    if (!type || !rclass || !ttl || !length) return Failure("truncated record");
    // read_data and its helpers copy and skip without further checks against the datagram, so this
    // test must come before the call.
    if (*length > in.remaining()) return Failure("record data runs past the message");
    record.type = *type;
    // In a record the top bit of the class means cache flush. It is split off here so that rclass
    // compares equal to the plain class number.
    record.rclass = *rclass & 0x7FFF;
    record.cache_flush = (*rclass & 0x8000) != 0;
    record.ttl = *ttl;
    auto data = read_data(in, *type, *length);
    if (!data) return Failure(data.error());
    record.data = std::move(*data);
    return record;
}

std::expected<void, std::string> read_records(Reader& in, std::uint16_t count,
                                              std::vector<ResourceRecord>& out) {
    // The count is the sender's claim, so no space is reserved for it; the vector grows only with
    // records that were really read.
    for (std::uint16_t i = 0; i < count; ++i) {
        auto record = read_record(in);
        if (!record) return Failure(record.error());
        out.push_back(std::move(*record));
    }
    return {};
}

}  // namespace

std::expected<Message, std::string> parse_message(std::span<const std::uint8_t> bytes) {
    // Six 16-bit fields make up the header, so after this check the six reads below cannot fail.
    if (bytes.size() < 12) return Failure("truncated header");
    Reader in(bytes);
    Message message;
    message.id = *in.u16("header");
    message.flags = *in.u16("header");
    std::uint16_t questions = *in.u16("header");
    std::uint16_t answers = *in.u16("header");
    std::uint16_t authorities = *in.u16("header");
    std::uint16_t additionals = *in.u16("header");
    for (std::uint16_t i = 0; i < questions; ++i) {
        auto question = read_question(in);
        if (!question) return Failure(question.error());
        message.questions.push_back(std::move(*question));
    }
    // The order is that of the wire, since nothing but the end of one section marks the start of
    // the next.
    for (auto [count, section] :
         {std::pair{answers, &message.answers}, std::pair{authorities, &message.authorities},
          std::pair{additionals, &message.additionals}}) {
        if (auto read = read_records(in, count, *section); !read) return Failure(read.error());
    }
    return message;
}

}  // namespace zq_mdns
