import { describe, expect, it } from "vitest";
import {
  declarationLineStart,
  isDeclarable,
  wordAround,
} from "../../src/views/editors/st/declarationSearch";

const program = "PROGRAM Main\nVAR\n    count : INT;\n    counter1 : TON;\nEND_VAR\ncount := count + 1;\n";

describe("go-to-declaration search", () => {
  it.each<[string, string, number | null]>([
    ["the declaration line", "count", program.indexOf("    count")],
    ["without regard to case", "COUNT", program.indexOf("    count")],
    ["a whole word only", "counter", null],
    ["nothing for an undeclared word", "missing", null],
    ["an assignment above the declaration first", "x", 0],
  ])("finds %s", (_, word, expected) => {
    const text = word === "x" ? "x := 1;\nVAR x : INT; END_VAR" : program;
    expect(declarationLineStart(text, word)).toBe(expected);
  });

  it("takes the word around a position and skips words that are never declarations", () => {
    expect(wordAround("a := count + 1", 7).word).toBe("count");
    expect(wordAround("a := ", 4).word).toBe("");
    expect(["IF", "ton", "Int", "", "count"].map(isDeclarable)).toEqual([false, false, false, false, true]);
  });
});
