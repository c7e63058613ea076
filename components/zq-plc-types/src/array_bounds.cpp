/*
 * Turns the bounds of an array into text, reads that text back and words the message for an index
 * outside them. array_bounds_text and parse_array_bounds are two halves of one format, so a change
 * to the separators has to be made in both. Dimensions count from 0 in memory and from 1 in the
 * text.
 */
#include "zq_plc_types/array_bounds.hpp"

#include <fmt/format.h>

#include <charconv>

namespace zq_plc_types {

namespace {

std::string ranges_text(const std::vector<ArrayRange>& ranges) {
    std::string out = "[";
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        if (k > 0) out += ", ";
        out += fmt::format("{}..{}", ranges[k].low, ranges[k].high);
    }
    return out + "]";
}

// from_chars has to use up the whole text, so an empty text, "5x", a leading plus or a number
// beyond 64 bits gives no value.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string array_bounds_text(std::string_view name, const std::vector<ArrayRange>& ranges,
                              std::optional<std::size_t> dimension) {
    std::string text = fmt::format("{} {}", name, ranges_text(ranges));
    if (dimension) text += fmt::format(" index {}", *dimension + 1);
    return text;
}

std::optional<ArrayBounds> parse_array_bounds(std::string_view text) {
    std::optional<std::size_t> dimension;
    // A text ending in ']' carries no dimension, so the " index " within the name of "a index b
    // [1..3]" is left alone.
    if (const std::size_t mark = text.rfind(" index ");
        !text.ends_with(']') && mark != std::string_view::npos) {
        const auto place = whole_number(text.substr(mark + 7));
        if (!place || *place < 1) return std::nullopt;
        dimension = static_cast<std::size_t>(*place - 1);
        text = text.substr(0, mark);
    }
    // The name may hold brackets of its own (buf[k].data): the ranges are the last ones.
    const std::size_t open = text.rfind(" [");
    if (open == std::string_view::npos || open == 0 || !text.ends_with(']')) return std::nullopt;
    ArrayBounds bounds{std::string(text.substr(0, open)), {}, std::nullopt};
    // Drops " [" and "]": in "a [1..3]" open is 1, and the 8 - 1 - 3 = 4 characters from position
    // 3 are "1..3".
    std::string_view rest = text.substr(open + 2, text.size() - open - 3);
    for (;;) {
        const std::size_t comma = rest.find(", ");
        const std::string_view range = rest.substr(0, comma);
        const std::size_t dots = range.find("..");
        if (dots == std::string_view::npos) return std::nullopt;
        auto low = whole_number(range.substr(0, dots));
        auto high = whole_number(range.substr(dots + 2));
        if (!low || !high) return std::nullopt;
        bounds.ranges.push_back({*low, *high});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 2);
    }
    // out_of_bounds_message uses the dimension to index ranges without a check of its own.
    if (dimension && *dimension >= bounds.ranges.size()) return std::nullopt;
    bounds.dimension = dimension;
    return bounds;
}

std::string out_of_bounds_message(const ArrayBounds& bounds, std::int64_t position) {
    // Positions count from 0, so low is added: position 10 in 1..10 is reported as index 11. The
    // sum is unsigned because it may wrap, while signed overflow would be undefined.
    if (bounds.ranges.size() == 1 || bounds.dimension) {
        return fmt::format(
            "Array index {} out of bounds for '{}' {}",
            static_cast<std::int64_t>(
                static_cast<std::uint64_t>(position) +
                static_cast<std::uint64_t>(bounds.ranges[bounds.dimension.value_or(0)].low)),
            bounds.name, ranges_text(bounds.ranges));
    }
    return fmt::format("Array index out of bounds for '{}' {}", bounds.name,
                       ranges_text(bounds.ranges));
}

}  // namespace zq_plc_types
