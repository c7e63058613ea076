#pragma once
// PlcValue: the engine's run-time value, twelve variants in a fixed order.
//
//   PlcValue a = PlcValue::dint(5);               // scalars: a tag and 8 bytes, never allocate
//   if (a.kind() == ValueKind::Dint) use(a.as_dint());
//   PlcValue list = PlcValue::array({PlcValue::int_(1), PlcValue::int_(2)});
//   PlcValue copy = list;                         // cheap: shares the element storage
//   copy.mutable_array()[0] = PlcValue::int_(9);  // detaches first; `list` still holds 1
//
// Texts, arrays and structures live behind one reference-counted block with copy-on-write, so
// a copy behaves as a deep copy while copying costs a tag, 8 bytes and a counter increment.
// The counter is atomic: copies of one value may be used on different threads. The typed
// accessors (as_dint(), as_array(), ...) require the matching kind(); conversions that accept
// any variant are in conversions.hpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zq_plc_types {

// Variant order is part of the serialised forms (variant index, device type codes).
enum class ValueKind : std::uint8_t {
    Bool,
    Byte,
    Int,
    Dint,
    Real,
    Time,
    String,
    Word,
    Dword,
    Array,
    Struct,
    Enum
};
inline constexpr std::size_t value_kind_count = 12;

// "Bool", "Byte", ... as in the JSON and debug forms.
std::string_view variant_name(ValueKind kind);
// "BOOL", "BYTE", ... as shown in watch records.
std::string_view type_name(ValueKind kind);

class PlcValue;
struct StructField;
using ArrayItems = std::vector<PlcValue>;
using StructFields = std::vector<StructField>;

namespace detail {
struct RefCounted {
    std::atomic<std::uint32_t> refs{1};
};
template <typename T>
struct Shared : RefCounted {
    explicit Shared(T v) : value(std::move(v)) {}
    T value;
};
}  // namespace detail

class PlcValue {
  public:
    // Dint 0.
    PlcValue() noexcept { payload_.raw = 0; }

    static PlcValue boolean(bool v) noexcept;
    static PlcValue byte(std::uint8_t v) noexcept;
    static PlcValue int_(std::int16_t v) noexcept;
    static PlcValue dint(std::int32_t v) noexcept;
    static PlcValue real(float v) noexcept;
    static PlcValue time(std::int32_t milliseconds) noexcept;
    static PlcValue word(std::uint16_t v) noexcept;
    static PlcValue dword(std::uint32_t v) noexcept;
    static PlcValue string(std::string text);
    static PlcValue enumeration(std::string value_name);
    static PlcValue array(ArrayItems items);
    static PlcValue structure(StructFields fields);

    PlcValue(const PlcValue& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
        if (has_block()) payload_.block->refs.fetch_add(1, std::memory_order_relaxed);
    }
    PlcValue(PlcValue&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
        other.kind_ = ValueKind::Dint;
        other.payload_.raw = 0;
    }
    PlcValue& operator=(const PlcValue& other) noexcept {
        PlcValue copy(other);
        swap(copy);
        return *this;
    }
    PlcValue& operator=(PlcValue&& other) noexcept {
        PlcValue moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~PlcValue() {
        if (has_block()) release();
    }
    void swap(PlcValue& other) noexcept {
        std::swap(kind_, other.kind_);
        std::swap(payload_, other.payload_);
    }

    ValueKind kind() const noexcept { return kind_; }

    bool as_bool() const noexcept { return payload_.b; }
    std::uint8_t as_byte() const noexcept { return payload_.u8; }
    std::int16_t as_int() const noexcept { return payload_.i16; }
    std::int32_t as_dint() const noexcept { return payload_.i32; }
    float as_real() const noexcept { return payload_.f32; }
    std::int32_t as_time() const noexcept { return payload_.i32; }
    std::uint16_t as_word() const noexcept { return payload_.u16; }
    std::uint32_t as_dword() const noexcept { return payload_.u32; }
    // The text of a String or the value name of an Enum.
    const std::string& text() const noexcept;
    const ArrayItems& as_array() const noexcept;
    const StructFields& as_struct() const noexcept;

    // Mutable access to the shared storage; copies it first when another value shares it.
    std::string& mutable_text();
    ArrayItems& mutable_array();
    StructFields& mutable_struct();

    // Deep comparison: same variant and equal payloads (a Real NaN equals nothing).
    friend bool operator==(const PlcValue& a, const PlcValue& b) noexcept;

  private:
    union Payload {
        bool b;
        std::uint8_t u8;
        std::int16_t i16;
        std::int32_t i32;
        float f32;
        std::uint16_t u16;
        std::uint32_t u32;
        detail::RefCounted* block;
        std::uint64_t raw;
    };
    static_assert(sizeof(Payload) == 8);

    PlcValue(ValueKind kind, Payload payload) noexcept : kind_(kind), payload_(payload) {}
    // Unused payload bytes stay zero.
    template <typename T>
    static PlcValue scalar(ValueKind kind, T Payload::*member, T v) noexcept {
        Payload payload{.raw = 0};
        payload.*member = v;
        return {kind, payload};
    }
    static constexpr std::uint32_t block_kinds =
        1u << static_cast<int>(ValueKind::String) | 1u << static_cast<int>(ValueKind::Array) |
        1u << static_cast<int>(ValueKind::Struct) | 1u << static_cast<int>(ValueKind::Enum);
    bool has_block() const noexcept { return (block_kinds >> static_cast<int>(kind_)) & 1u; }
    template <typename T>
    detail::Shared<T>* block_as() const noexcept {
        return static_cast<detail::Shared<T>*>(payload_.block);
    }
    // Copy-on-write: a block with a single owner is written in place, tested in line since
    // every element write of a loop comes here; a shared one is copied first, out of line.
    template <typename T>
    T& detached() {
        auto* block = block_as<T>();
        if (block->refs.load(std::memory_order_acquire) == 1) [[likely]]
            return block->value;
        return detach_shared<T>();
    }
    template <typename T>
    T& detach_shared();
    void release() noexcept;

    ValueKind kind_ = ValueKind::Dint;
    Payload payload_;
};

struct StructField {
    std::string name;
    PlcValue value;
    friend bool operator==(const StructField&, const StructField&) = default;
};

inline const std::string& PlcValue::text() const noexcept {
    return block_as<std::string>()->value;
}
inline const ArrayItems& PlcValue::as_array() const noexcept {
    return block_as<ArrayItems>()->value;
}
inline const StructFields& PlcValue::as_struct() const noexcept {
    return block_as<StructFields>()->value;
}

inline std::string& PlcValue::mutable_text() {
    return detached<std::string>();
}
inline ArrayItems& PlcValue::mutable_array() {
    return detached<ArrayItems>();
}
inline StructFields& PlcValue::mutable_struct() {
    return detached<StructFields>();
}

inline PlcValue PlcValue::boolean(bool v) noexcept {
    return scalar(ValueKind::Bool, &Payload::b, v);
}
inline PlcValue PlcValue::byte(std::uint8_t v) noexcept {
    return scalar(ValueKind::Byte, &Payload::u8, v);
}
inline PlcValue PlcValue::int_(std::int16_t v) noexcept {
    return scalar(ValueKind::Int, &Payload::i16, v);
}
inline PlcValue PlcValue::dint(std::int32_t v) noexcept {
    return scalar(ValueKind::Dint, &Payload::i32, v);
}
inline PlcValue PlcValue::real(float v) noexcept {
    return scalar(ValueKind::Real, &Payload::f32, v);
}
inline PlcValue PlcValue::time(std::int32_t milliseconds) noexcept {
    return scalar(ValueKind::Time, &Payload::i32, milliseconds);
}
inline PlcValue PlcValue::word(std::uint16_t v) noexcept {
    return scalar(ValueKind::Word, &Payload::u16, v);
}
inline PlcValue PlcValue::dword(std::uint32_t v) noexcept {
    return scalar(ValueKind::Dword, &Payload::u32, v);
}

}  // namespace zq_plc_types
