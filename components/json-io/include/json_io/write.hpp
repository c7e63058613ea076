#pragma once
// JSON writers: compact (no whitespace at all) and pretty (two spaces per level, one member or
// element per line, "key": value, "[]" and "{}" for empty containers, no final line feed).
//
//   std::string text = json_io::write_compact(value);    // or write_pretty(value)
//
//   std::string out;                                      // streaming, without building a Value
//   json_io::Writer w(out);                               // Writer(out, Style::Pretty)
//   w.begin_object();
//   w.key("state"); w.string("running");
//   w.key("avg_cycle_ms"); w.number(0.25);                // NaN and infinities become null
//   w.key("value"); w.raw_number(json_io::float_text(1.0f));  // "1.0", verbatim
//   w.key("items"); w.begin_array(); w.number(1); w.end_array();
//   w.end_object();
//
// Strings escape the quotation mark, the backslash and control characters (\b \t \n \f \r, other
// controls as \u00xx in lower case); everything else is written as UTF-8, and each invalid UTF-8
// sequence becomes U+FFFD so the output is always valid JSON.

#include <json_io/number_text.hpp>
#include <json_io/value.hpp>

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace json_io {

enum class Style { Compact, Pretty };

class Writer {
  public:
    explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), style_(style) {}

    void null();
    void boolean(bool b);
    template <std::integral T>
    requires(!std::same_as<T, bool>) void number(T n) {
        if constexpr (std::signed_integral<T>) {
            signed_number(n);
        } else {
            unsigned_number(n);
        }
    }
    void number(
        double d);  // shortest round-trip text ("1.0" for a whole value); null if not finite
    void raw_number(std::string_view text);
    void string(std::string_view text);
    void begin_array();
    void end_array();
    void begin_object();
    void key(std::string_view key);
    void end_object();
    void value(const Value& value);

  private:
    void signed_number(std::int64_t n);
    void unsigned_number(std::uint64_t n);
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void new_line();

    std::string& out_;
    Style style_;
    int depth_ = 0;
    bool first_in_container_ = true;
    bool after_key_ = false;
};

std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

// Appends `text` as a JSON string literal (quotes included).
void append_string_literal(std::string& out, std::string_view text);

}  // namespace json_io
