#pragma once
// The bounds of an array as the compiler declared them, carried to the runtime in the module's
// name constants (the operand of an element instruction names one), so that an index outside
// the array faults the scan with the array's name, the index and the bounds.
//
// The text is the name, a blank and the ranges in brackets: `a [1..3]`, `m [1..2, 0..4]`. The
// check of one index of a larger array, which reads that index's offset from a list of the
// dimension's offsets, adds the index's place from 1: `m [1..2, 0..4] index 2`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq_plc_types {

struct ArrayRange {
    std::int64_t low = 0;
    std::int64_t high = 0;
};

struct ArrayBounds {
    std::string name;
    std::vector<ArrayRange> ranges;
    std::optional<std::size_t> dimension;  // the index checked, from 0
};

std::string array_bounds_text(std::string_view name, const std::vector<ArrayRange>& ranges,
                              std::optional<std::size_t> dimension = std::nullopt);

// Nothing for a text of another form.
std::optional<ArrayBounds> parse_array_bounds(std::string_view text);

// The fault of an access at `position`, 0-based in the flat list of elements or, for the check
// of one index, in its dimension: the index as written, unless a larger array's flat position
// (from a module whose indices were not checked one by one) stands for several.
std::string out_of_bounds_message(const ArrayBounds& bounds, std::int64_t position);

}  // namespace zq_plc_types
