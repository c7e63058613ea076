/*
 * Collects the declarations found in TYPE blocks while skipping all other tokens, and can blank
 * the same blocks out of a text. Parsing walks the tokens up to EndOfInput, and blanking works on
 * token spans alone. Text that cannot be tokenized comes back from blanking unchanged, and so does
 * a TYPE that no END_TYPE closes.
 */
#include "syntax_parser.hpp"

#include <st_syntax/token.hpp>
#include <st_syntax/type_blocks.hpp>

#include <iterator>

namespace st_syntax {

std::expected<std::vector<TypeDecl>, ParseError> parse_type_blocks(std::string_view text,
                                                                   const ParseOptions& options) {
    return parse_with(text, options, [](Parser& parser) {
        std::vector<TypeDecl> decls;
        while (parser.current().kind != TokenKind::EndOfInput) {
            if (parser.current().kind != TokenKind::KwType) {
                parser.skip();
                continue;
            }
            auto block = parser.type_block();
            std::move(block.begin(), block.end(), std::back_inserter(decls));
        }
        return decls;
    });
}

std::string blank_type_blocks(std::string_view text) {
    std::string out(text);
    auto tokens = tokenize(text);
    if (!tokens) return out;
    std::optional<std::uint32_t> block_start;
    for (const Token& token : *tokens) {
        if (!block_start && token.kind == TokenKind::KwType) {
            block_start = token.span.start;
        } else if (block_start && token.kind == TokenKind::KwEndType) {
            // Overwriting byte for byte and keeping the newlines leaves the length, later offsets
            // and line numbers as they were.
            for (std::uint32_t i = *block_start; i < token.span.end; ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            block_start.reset();
        }
    }
    return out;
}

}  // namespace st_syntax
