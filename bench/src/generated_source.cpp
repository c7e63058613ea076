/*
 * Writes a Structured Text program of a wanted length. A fixed declaration block comes first, then
 * numbered statements are added until one line is left for END_PROGRAM. Each variable and number
 * in a statement follows from the statement's number by remainders, so equal lengths give equal
 * text. Declarations and statements share the same three counts, which keeps every index in the
 * body declared.
 */
#include "generated_source.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace tandrel_bench {
namespace {

using Lines = std::vector<std::string>;

constexpr std::size_t dints = 20;
constexpr std::size_t reals = 10;
constexpr std::size_t bools = 10;

// Gives 47 lines: 2 of heading, 40 variables from the counts above and 5 at the end.
Lines declarations() {
    Lines out{"PROGRAM Generated", "VAR"};
    for (std::size_t n = 0; n < dints; ++n)
        out.push_back(fmt::format("    a{} : DINT := {};", n, n));
    for (std::size_t n = 0; n < reals; ++n)
        out.push_back(fmt::format("    r{} : REAL := {}.5;", n, n));
    for (std::size_t n = 0; n < bools; ++n) out.push_back(fmt::format("    b{} : BOOL;", n));
    out.insert(out.end(), {"    i : DINT;", "    table : ARRAY[1..16] OF DINT;", "    delay : TON;",
                           "    parts : CTU;", "END_VAR"});
    return out;
}

// Statement k of the body, one of several shapes; the first shape is a single line.
Lines statement(std::size_t k) {
    // Example: k = 27 takes shape 3 with a7, a14, a0 and b7, and adds 27 % 11 = 5 in its ELSIF
    // branch.
    const std::size_t a = k % dints, a2 = (k + 7) % dints, a3 = (k + 13) % dints;
    const std::size_t r = k % reals, r2 = (k + 3) % reals;
    const std::size_t b = k % bools, b2 = (k + 1) % bools;
    switch (k % 8) {
        case 0:
            return {fmt::format("a{} := a{} + {} * a{} - {};", a, a2, k % 97, a3, k % 13)};
        case 1:
            return {fmt::format("r{} := SQRT(ABS(r{})) * {}.25 + SIN(r{}) - LN(r{} + 1.0);", r, r2,
                                k % 50, r, r2)};
        case 2:
            return {
                fmt::format("b{} := (a{} > {}) AND NOT b{} OR (r{} < 1.5);", b, a, k % 300, b2, r)};
        case 3:
            return {fmt::format("IF a{} > a{} THEN", a, a2),
                    fmt::format("    a{} := a{} - 1;", a3, a3), fmt::format("ELSIF b{} THEN", b),
                    fmt::format("    a{} := a{} + {};", a3, a3, k % 11), "END_IF;"};
        case 4:
            // Here k % 16 is 4 or 12, so the loop runs to 5 or 13, within the 16 elements of
            // table.
            return {fmt::format("FOR i := 1 TO {} DO", k % 16 + 1),
                    fmt::format("    table[i] := table[i] + a{};", a), "END_FOR;"};
        case 5:
            return {fmt::format("CASE a{} MOD 4 OF", a),
                    fmt::format("    0: a{} := MAX(a{}, {});", a2, a3, k),
                    fmt::format("    1, 2: b{} := TRUE;", b),
                    fmt::format("ELSE r{} := LIMIT(0.0, r{}, 9.5);", r, r2), "END_CASE;"};
        case 6:
            return {fmt::format("delay(IN := b{}, PT := T#{}MS);", b, k % 900 + 100),
                    fmt::format("parts(CU := delay.Q, R := b{}, PV := {});", b2, k % 20 + 1)};
        default:
            // i is shared with the FOR shape, so it is reset first; k % 4 is 3 here, which gives
            // four passes.
            return {"i := 0;", fmt::format("WHILE i < {} DO", k % 4 + 1), "    i := i + 1;",
                    "END_WHILE;"};
    }
}

}  // namespace

std::string generated_program(std::size_t lines) {
    Lines out = declarations();
    // The last line is kept for END_PROGRAM: for 10,000 lines the body ends at 9,999. A count of
    // 48 or less leaves the body empty and yields 48 lines.
    const std::size_t body_end = lines > out.size() + 1 ? lines - 1 : out.size();
    for (std::size_t k = 0; out.size() < body_end; ++k) {
        Lines next = statement(k);
        // A shape too long for the room left gives way to statement(0), whose single line always
        // fits, so the body ends exactly at body_end.
        if (out.size() + next.size() > body_end) next = statement(0);
        for (std::string& line : next) out.push_back("    " + std::move(line));
    }
    out.push_back("END_PROGRAM");
    std::string text;
    for (const std::string& line : out) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace tandrel_bench
