/*
 * Maps words to keyword kinds and token kinds back to text, both from one sorted table. A lookup
 * folds the word to upper case in a fixed buffer and searches the table by binary search, so
 * keywords match in any letter case. The way back scans the same table first and falls through to
 * a switch for kinds that are not keywords. The search relies on the table being sorted exactly as
 * the comparison function orders words.
 */
#include <st_syntax/token.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace st_syntax {
namespace {

using Keyword = std::pair<std::string_view, TokenKind>;

// Sorted by word, for binary search.
constexpr std::array keywords = std::to_array<Keyword>({
    {"AND", TokenKind::KwAnd},
    {"ARRAY", TokenKind::KwArray},
    {"AT", TokenKind::KwAt},
    {"BY", TokenKind::KwBy},
    {"CASE", TokenKind::KwCase},
    {"CONSTANT", TokenKind::KwConstant},
    {"CONTINUE", TokenKind::KwContinue},
    {"DO", TokenKind::KwDo},
    {"ELSE", TokenKind::KwElse},
    {"ELSIF", TokenKind::KwElsif},
    {"END_CASE", TokenKind::KwEndCase},
    {"END_FOR", TokenKind::KwEndFor},
    {"END_FUNCTION", TokenKind::KwEndFunction},
    {"END_FUNCTION_BLOCK", TokenKind::KwEndFunctionBlock},
    {"END_IF", TokenKind::KwEndIf},
    {"END_PROGRAM", TokenKind::KwEndProgram},
    {"END_REPEAT", TokenKind::KwEndRepeat},
    {"END_STRUCT", TokenKind::KwEndStruct},
    {"END_TYPE", TokenKind::KwEndType},
    {"END_VAR", TokenKind::KwEndVar},
    {"END_WHILE", TokenKind::KwEndWhile},
    {"EXIT", TokenKind::KwExit},
    {"FALSE", TokenKind::KwFalse},
    {"FOR", TokenKind::KwFor},
    {"FUNCTION", TokenKind::KwFunction},
    {"FUNCTION_BLOCK", TokenKind::KwFunctionBlock},
    {"IF", TokenKind::KwIf},
    {"MOD", TokenKind::KwMod},
    {"NON_RETAIN", TokenKind::KwNonRetain},
    {"NOT", TokenKind::KwNot},
    {"OF", TokenKind::KwOf},
    {"OR", TokenKind::KwOr},
    {"PERSISTENT", TokenKind::KwPersistent},
    {"PROGRAM", TokenKind::KwProgram},
    {"REPEAT", TokenKind::KwRepeat},
    {"RETAIN", TokenKind::KwRetain},
    {"RETURN", TokenKind::KwReturn},
    {"STRING", TokenKind::KwString},
    {"STRUCT", TokenKind::KwStruct},
    {"THEN", TokenKind::KwThen},
    {"TO", TokenKind::KwTo},
    {"TRUE", TokenKind::KwTrue},
    {"TYPE", TokenKind::KwType},
    {"UNTIL", TokenKind::KwUntil},
    {"VAR", TokenKind::KwVar},
    {"VAR_EXTERNAL", TokenKind::KwVarExternal},
    {"VAR_GLOBAL", TokenKind::KwVarGlobal},
    {"VAR_INPUT", TokenKind::KwVarInput},
    {"VAR_IN_OUT", TokenKind::KwVarInOut},
    {"VAR_OUTPUT", TokenKind::KwVarOutput},
    {"VAR_TEMP", TokenKind::KwVarTemp},
    {"WHILE", TokenKind::KwWhile},
    {"WSTRING", TokenKind::KwWString},
    {"XOR", TokenKind::KwXor},
});

// Sizes the lookup buffer and bounds the words that are looked up. A longer keyword added to the
// table without raising this would never be found.
constexpr std::size_t longest_keyword = 18;  // END_FUNCTION_BLOCK

// Folds ASCII letters only, whatever the locale; digits, underscores and bytes of multibyte
// characters pass through unchanged.
char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Byte by byte rather than through a library call: every name of a text is looked up, and
// the words are short.
bool precedes(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so that bytes above 127 sort after ASCII whether or not char is
        // signed. An underscore sorts after the capital letters, which is why VAR_INPUT stands
        // before VAR_IN_OUT in the table.
        if (a[i] != b[i])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    // When one word is a prefix of the other, the shorter comes first: FUNCTION before
    // FUNCTION_BLOCK. Equal words give false, as a strict ordering must.
    return a.size() < b.size();
}

}  // namespace

std::optional<TokenKind> keyword_kind(std::string_view word) {
    // The length check has to come before the copy below, which would otherwise write past the end
    // of the buffer. It also spares long names the search.
    if (word.empty() || word.size() > longest_keyword) return std::nullopt;
    std::array<char, longest_keyword> buffer{};
    std::transform(word.begin(), word.end(), buffer.begin(), to_upper);
    std::string_view upper(buffer.data(), word.size());
    auto it =
        std::lower_bound(keywords.begin(), keywords.end(), upper,
                         [](const Keyword& k, std::string_view w) { return precedes(k.first, w); });
    // The search stops at the first entry that is not before the word, which need not be equal to
    // it. For "vary" it stops at VAR_EXTERNAL, since 'Y' sorts before '_'; VARY precedes that
    // entry, so the word is no keyword.
    if (it == keywords.end() || precedes(upper, it->first)) return std::nullopt;
    return it->second;
}

std::string_view describe(TokenKind kind) {
    // A linear scan, as the table is ordered by word and not by kind. The view returned points
    // into a string literal, so it stays valid for the whole run.
    for (const auto& [word, k] : keywords) {
        if (k == kind) return word;
    }
    // Symbols come back inside single quotes, while keywords are returned above as bare upper-case
    // words.
    switch (kind) {
        case TokenKind::EndOfInput:
            return "end of text";
        case TokenKind::Identifier:
            return "a name";
        case TokenKind::Integer:
            return "an integer";
        case TokenKind::Real:
            return "a real number";
        case TokenKind::String:
            return "a string";
        case TokenKind::WString:
            return "a wide string";
        case TokenKind::Time:
            return "a time literal";
        case TokenKind::Date:
            return "a date literal";
        case TokenKind::TimeOfDay:
            return "a time-of-day literal";
        case TokenKind::DateAndTime:
            return "a date-and-time literal";
        case TokenKind::DirectAddress:
            return "a direct address";
        case TokenKind::Assign:
            return "':='";
        case TokenKind::OutputArrow:
            return "'=>'";
        case TokenKind::Semicolon:
            return "';'";
        case TokenKind::Colon:
            return "':'";
        case TokenKind::Comma:
            return "','";
        case TokenKind::Dot:
            return "'.'";
        case TokenKind::DotDot:
            return "'..'";
        case TokenKind::LParen:
            return "'('";
        case TokenKind::RParen:
            return "')'";
        case TokenKind::LBracket:
            return "'['";
        case TokenKind::RBracket:
            return "']'";
        case TokenKind::Plus:
            return "'+'";
        case TokenKind::Minus:
            return "'-'";
        case TokenKind::Star:
            return "'*'";
        case TokenKind::Slash:
            return "'/'";
        case TokenKind::Power:
            return "'**'";
        case TokenKind::Equal:
            return "'='";
        case TokenKind::NotEqual:
            return "'<>'";
        case TokenKind::Less:
            return "'<'";
        case TokenKind::LessEqual:
            return "'<='";
        case TokenKind::Greater:
            return "'>'";
        case TokenKind::GreaterEqual:
            return "'>='";
        case TokenKind::Ampersand:
            return "'&'";
        // Reached by a kind that has neither a table entry nor a case above, so a newly added kind
        // gets this text until it is given one of them.
        default:
            return "a keyword";
    }
}

}  // namespace st_syntax
