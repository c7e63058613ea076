#pragma once
// The lexer: one pass over the text, one token per call of next, so that a parser holds only
// the few tokens it looks ahead at rather than a list of the whole text.

#include <st_syntax/parse_error.hpp>
#include <st_syntax/token.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace st_syntax {

class Lexer {
  public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // The next token of the text: EndOfInput at its end, and again at every later call. The
    // first malformed token is the error; nothing is lexed after it.
    std::expected<Token, ParseError> next();

  private:
    using Failure = std::optional<ParseError>;

    char peek(std::size_t ahead = 0) const {
        return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
    }
    Failure fail(std::size_t start, std::size_t end, std::string message) const;
    void emit(TokenKind kind, std::size_t start);

    Failure skip_trivia();
    Failure skip_block_comment();
    Failure next_token();
    Failure word();
    Failure prefixed(std::size_t start, TokenKind kind, bool (*accepts)(char));
    Failure typed_number(std::size_t start);
    Failure number(std::size_t start);
    Failure based_number(std::size_t start, std::size_t digits);
    Failure malformed_number(std::size_t start);
    Failure string(char quote);
    Failure direct_address();
    Failure punctuation();
    Failure unexpected_character();

    std::string_view text_;
    std::size_t pos_ = 0;
    Token token_;  // the one lexed last
};

}  // namespace st_syntax
