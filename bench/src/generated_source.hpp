#pragma once
// A large Structured Text program for measuring compile speed: one PROGRAM of exactly `lines`
// lines whose body cycles through assignments, arithmetic with standard functions, Boolean
// logic, IF/ELSIF, FOR, WHILE, CASE and timer and counter calls. The same count gives the same
// text.

#include <cstddef>
#include <string>

namespace tandrel_bench {

std::string generated_program(std::size_t lines);

}  // namespace tandrel_bench
