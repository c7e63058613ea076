/*
 * Appends integers and texts to one growing buffer, which can be read in place while writing goes
 * on and is moved out at the end.
 */
#pragma once
// Little-endian writer over a byte buffer reserved up front by the serialisers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zq_plc_types {

class ByteWriter {
  public:
    explicit ByteWriter(std::size_t reserve) { bytes_.reserve(reserve); }

    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) { little_endian(v, 2); }
    void u32(std::uint32_t v) { little_endian(v, 4); }
    void u64(std::uint64_t v) { little_endian(v, 8); }
    void bytes(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }

    const std::vector<std::uint8_t>& view() const { return bytes_; }
    // Callable only on an rvalue, as in std::move(out).take(), because the writer gives up its
    // bytes here.
    std::vector<std::uint8_t> take() && { return std::move(bytes_); }

  private:
    // Lowest byte first: 0x1234 with width 2 appends 34 12.
    void little_endian(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace zq_plc_types
