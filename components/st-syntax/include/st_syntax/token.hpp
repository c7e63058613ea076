#pragma once
// Tokens of Structured Text, each with its span into the text it was lexed from.
//
//   auto tokens = st_syntax::tokenize(text);   // std::expected<std::vector<Token>, ParseError>
//   for (const auto& t : *tokens) { t.kind; t.span; t.text(text); }
//
// The list always ends with one EndOfInput token whose span is empty at the end of the text.
// Keywords are matched without regard to case; identifiers keep their case. Comments and white
// space produce no tokens. Literal tokens keep their raw text (T#500MS, 16#FF, 'it$'s', %IX0.3).

#include <st_syntax/parse_error.hpp>
#include <st_syntax/span.hpp>

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace st_syntax {

enum class TokenKind : std::uint8_t {
    EndOfInput,
    Identifier,
    // Literals
    Integer,        // 42, 1_000, 2#1010, 8#17, 16#FF, INT#5
    Real,           // 1.5, 2.0E-3, REAL#1.5
    String,         // 'text'
    WString,        // "text"
    Time,           // T#1h30m, TIME#500ms
    Date,           // D#2024-01-31, DATE#...
    TimeOfDay,      // TOD#12:30:00, TIME_OF_DAY#...
    DateAndTime,    // DT#2024-01-31-12:30:00, DATE_AND_TIME#...
    DirectAddress,  // %IX0.3, %QW4, %MD10
    // Punctuation and operators
    Assign,       // :=
    OutputArrow,  // =>
    Semicolon,
    Colon,
    Comma,
    Dot,
    DotDot,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Plus,
    Minus,
    Star,
    Slash,
    Power,     // **
    Equal,     // =
    NotEqual,  // <>
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Ampersand,  // & (AND)
    // Keywords
    KwProgram,
    KwEndProgram,
    KwFunction,
    KwEndFunction,
    KwFunctionBlock,
    KwEndFunctionBlock,
    KwVar,
    KwVarInput,
    KwVarOutput,
    KwVarInOut,
    KwVarTemp,
    KwVarGlobal,
    KwVarExternal,
    KwEndVar,
    KwConstant,
    KwRetain,
    KwNonRetain,
    KwPersistent,
    KwAt,
    KwType,
    KwEndType,
    KwStruct,
    KwEndStruct,
    KwArray,
    KwOf,
    KwString,
    KwWString,
    KwIf,
    KwThen,
    KwElsif,
    KwElse,
    KwEndIf,
    KwCase,
    KwEndCase,
    KwFor,
    KwTo,
    KwBy,
    KwDo,
    KwEndFor,
    KwWhile,
    KwEndWhile,
    KwRepeat,
    KwUntil,
    KwEndRepeat,
    KwExit,
    KwContinue,
    KwReturn,
    KwAnd,
    KwOr,
    KwXor,
    KwNot,
    KwMod,
    KwTrue,
    KwFalse,
};

// Twelve bytes: a compiler holds many of them, and the text as written is already in the
// source it was lexed from.
struct Token {
    TokenKind kind = TokenKind::EndOfInput;
    Span span;

    // The token as written; `source` is the text it was lexed from.
    std::string_view text(std::string_view source) const {
        return source.substr(span.start, span.end - span.start);
    }
};

// How a token kind is named in messages: keywords as their upper-case word ("END_IF"),
// punctuation quoted ("':='"), literals by their kind ("an integer").
std::string_view describe(TokenKind kind);

// The keyword written as `word` in any letter case, if it is one.
std::optional<TokenKind> keyword_kind(std::string_view word);

// Lexes the whole text; the first malformed token (unterminated comment or string, unknown
// character, malformed number or address) is the error.
std::expected<std::vector<Token>, ParseError> tokenize(std::string_view text);

}  // namespace st_syntax
