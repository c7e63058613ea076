#pragma once
// Plain C++ twins of the benchmark programs, written the way the Structured Text is: the
// program's variables are members, one call of `scan` is one scan, and it answers the number
// its Lua twin answers.
//
//   auto twin = make_native_program("bubble_sort");
//   double check = twin->scan(now_ms);

#include <cstdint>
#include <memory>
#include <string_view>

namespace tandrel_bench {

class NativeProgram {
  public:
    virtual ~NativeProgram() = default;
    virtual double scan(std::int64_t now_ms) = 0;
};

// Nothing for a name without a twin.
std::unique_ptr<NativeProgram> make_native_program(std::string_view name);

// The state machine's twin, kept in a file of its own for its fifty cases.
std::unique_ptr<NativeProgram> make_native_state_machine();
// The twins over structured data and integer arrays (native_data_programs.cpp).
std::unique_ptr<NativeProgram> make_native_fifo_records();
std::unique_ptr<NativeProgram> make_native_recipe_lookup();
std::unique_ptr<NativeProgram> make_native_int_arrays();

}  // namespace tandrel_bench
