import { CompletionContext, type Completion } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { stCompletionSource } from "../../src/views/editors/st/completion";

function complete(doc: string, explicit = false) {
  const state = EditorState.create({ doc });
  return stCompletionSource(new CompletionContext(state, doc.length, explicit));
}

const labels = (options: readonly Completion[]) => options.map((o) => o.label);

describe("Structured Text completion", () => {
  it("offers what starts with the typed word, keywords first and snippets last", () => {
    expect(labels(complete("x := ti")!.options)).toEqual(["TIME"]);
    const offers = complete("to")!.options;
    expect(offers.map((o) => [o.label, o.type])).toEqual([
      ["TO", "keyword"],
      ["TON", "function"],
      ["TOF", "function"],
      ["TO_REAL", "function"],
      ["TO_DINT", "function"],
      ["TO_STRING", "function"],
      ["ton", "text"],
    ]);
    expect(offers.map((o) => o.boost)).toEqual([2, undefined, undefined, undefined, undefined, undefined, -1]);
  });

  it("replaces from the start of the typed word", () => {
    expect(complete("IF a AND tr")!.from).toBe(9);
  });

  it("offers everything on an explicit request with no word, nothing while not typing", () => {
    const all = complete("x := ", true)!.options;
    const count = (type: string) => all.filter((o) => o.type === type).length;
    expect([count("keyword"), count("type"), count("function"), count("text")]).toEqual([43, 11, 47, 9]);
    expect(complete("x := ")).toBeNull();
  });

  it("gives functions their description and signature", () => {
    const [ton] = complete("TON")!.options;
    expect([ton.detail, ton.info]).toEqual(["Timer On Delay", "TON(IN := BOOL, PT := TIME) -> Q, ET"]);
  });

  it("inserts snippets as plain text with their placeholders", () => {
    const snippet = (label: string) => complete(label)!.options.find((o) => o.label === label)!;
    expect(snippet("case").apply).toBe(
      "CASE ${selector} OF\n    ${1}: \n    ELSE\n    \nEND_CASE;",
    );
    expect(snippet("ton").apply).toBe("${timer} : TON;\n${timer}(IN := ${FALSE}, PT := T#${1}s);");
    expect(snippet("program").detail).toBe("PROGRAM template");
  });
});
