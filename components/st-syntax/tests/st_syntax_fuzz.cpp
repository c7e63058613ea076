// Feeds arbitrary bytes through every entry point: none may crash, hang or leave its text.

#include <st_syntax/analysis.hpp>
#include <st_syntax/parser.hpp>
#include <st_syntax/type_blocks.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// abort works in builds with NDEBUG too, where assert would vanish, and libFuzzer reports it as a
// crash.
void check(bool condition) {
    if (!condition) std::abort();
}

void check_span(st_syntax::Span span, std::size_t size) {
    // The end is exclusive, so it may equal size.
    check(span.start <= span.end && span.end <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto file = st_syntax::parse_source(text);
    if (file) {
        auto types = st_syntax::parse_type_blocks(text);
        // A text that parses as a whole must yield the same number of types here; has_value comes
        // first so that size is not read from an error.
        check(types.has_value() && types->size() == file->types.size());
        for (const auto& unit : file->units) {
            check_span(unit.span, size);
            for (const auto& finding : st_syntax::analyze(unit, {.types = *types})) {
                check_span(finding.span, size);
            }
        }
    } else {
        check_span(file.error().span, size);
        check(file.error().line >= 1 && file.error().column >= 1);
    }

    std::string blanked = st_syntax::blank_type_blocks(text);
    // Equal length keeps offsets in the blanked text comparable with size below.
    check(blanked.size() == text.size());
    auto unit = st_syntax::parse_unit(blanked);
    if (!unit) check_span(unit.error().span, size);

    auto expr = st_syntax::parse_expression(text);
    if (expr) check_span(expr->span, size);
    return 0;
}
