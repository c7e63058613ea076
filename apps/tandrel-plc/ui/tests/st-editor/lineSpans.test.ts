import { describe, expect, it } from "vitest";
import { highlightLine } from "../../src/views/editors/st/lineSpans";

function marked(line: string): [string, string][] {
  return highlightLine(line).map((span) => [line.slice(span.from, span.to), span.cls]);
}

describe("stLineHighlighter's line rules", () => {
  it.each<[string, [string, string][]]>([
    // A nested comment ends at the first "*)"; the rest follows the other rules.
    ["(* a (* b *) c *)", [["(* a (* b *)", "st-cmt"], ["c", "st-id"], ["*", "st-op"], [")", "st-punct"]]],
    ["(* opened here", [["(* opened here", "st-cmt"]]],
    ["still inside *)", [["still", "st-id"], ["inside", "st-id"], ["*", "st-op"], [")", "st-punct"]]],
    ["s := 'it' // note", [["s", "st-id"], [":=", "st-op"], ["'it'", "st-str"], ["// note", "st-cmt"]]],
    ["'open string", [["'open string", "st-str"]]],
    ["var_input", [["var_input", "st-kw"]]],
    ["IF TRUE THEN", [["IF", "st-kw"], ["TRUE", "st-atom"], ["THEN", "st-kw"]]],
    ["Timer1.Q", [["Timer1", "st-id"], [".", "st-punct"]]],
    ["Counter : CTU;", [[":", "st-punct"], ["CTU", "st-id"], [";", "st-punct"]]],
    ["x : INT := 0x1F;", [[":", "st-punct"], ["INT", "st-type"], [":=", "st-op"], ["0x1F", "st-num"], [";", "st-punct"]]],
    ["a:=Foo(b)", [["a", "st-id"], [":=", "st-op"], ["Foo", "st-id"], ["(", "st-punct"], ["b", "st-id"], [")", "st-punct"]]],
    ["%IX0.1", [["%IX0.1", "st-addr"]]],
    ["%qw12", [["%qw12", "st-addr"]]],
    ["%X1", [["X1", "st-id"]]],
    ["1.5e-3", [["1.5e-3", "st-num"]]],
    ["T#5s", [["T", "st-id"]]],
    ["T1", [["T1", "st-id"]]],
    ["a <= b ** 2 <> c", [["a", "st-id"], ["<=", "st-op"], ["b", "st-id"], ["**", "st-op"], ["2", "st-num"], ["<>", "st-op"], ["c", "st-id"]]],
    ["[1..2]", [["[", "st-punct"], ["1", "st-num"], [".", "st-punct"], [".", "st-punct"], ["2", "st-num"], ["]", "st-punct"]]],
    ["x ä y", [["x", "st-id"], ["y", "st-id"]]],
  ])("%s", (line, expected) => {
    expect(marked(line)).toEqual(expected);
  });
});
