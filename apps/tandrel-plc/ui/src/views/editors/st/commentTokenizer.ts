import { ExternalTokenizer, type InputStream } from "@lezer/lr";
import { BlockComment, LineComment } from "./iecst.grammar.terms";

const lineFeed = 10;
const slash = 47;
const openParen = 40;
const closeParen = 41;
const star = 42;

// Comments are read here rather than in the grammar's token table because block comments nest,
// and so that "//" and "(*" always win over the operators and brackets they start with.
export const comments = new ExternalTokenizer((input) => {
  if (input.next === slash && input.peek(1) === slash) {
    let next = input.next;
    while (next !== lineFeed && next !== -1) next = input.advance();
    input.acceptToken(LineComment);
  } else if (input.next === openParen && input.peek(1) === star) {
    skipBlockComment(input);
    input.acceptToken(BlockComment);
  }
});

// Each "(*" opens one more level; an unclosed comment runs to the end of the text.
function skipBlockComment(input: InputStream) {
  let level = 0;
  while (input.next !== -1) {
    if (input.next === openParen && input.peek(1) === star) {
      level++;
      input.advance(2);
    } else if (input.next === star && input.peek(1) === closeParen) {
      level--;
      input.advance(2);
      if (level === 0) return;
    } else {
      input.advance();
    }
  }
}
