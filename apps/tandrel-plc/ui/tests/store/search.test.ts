import { describe, expect, it } from "vitest";
import { defaultProgram, makeOpenFile } from "../../src/store/defaults";
import { findVariableReferences, searchFiles } from "../../src/store/search";
import { makeFakeStore } from "./fakeBackend";

const file = (name: string, content: string) => makeOpenFile({ name, path: name, content });

describe("search", () => {
  it.each([
    ["   ", false, "axb", 0],
    ["a.b", false, "axb", 0],
    ["a.b", true, "axb", 1],
    ["(", true, "(", 0],
    ["A.B", false, "a.b", 1],
  ])("%j (regex %s) in %j gives %i hits", (query, regex, text, count) => {
    expect(searchFiles([file("F.st", text)], query, regex)).toHaveLength(count);
  });

  it("finds one hit per line for ^ and gives 1-based positions of trimmed lines", () => {
    expect(searchFiles([file("F.st", "a\n  b")], "^", true)).toEqual([
      { file: "F.st", line: 1, col: 1, text: "a" },
      { file: "F.st", line: 2, col: 1, text: "b" },
    ]);
    expect(searchFiles([file("F.st", "xx cat")], "cat", false)[0].col).toBe(4);
  });

  it("stops after 201 hits without reading later files", () => {
    const many = file("Big.st", Array.from({ length: 300 }, () => "match").join("\n"));
    const hits = searchFiles([many, file("Later.st", "match")], "match", false);
    expect(hits).toHaveLength(201);
    expect(hits.every((h) => h.file === "Big.st")).toBe(true);
  });

  it("runs through the store on the query fields", () => {
    const fake = makeFakeStore();
    fake.state().setSearchQuery("counter");
    fake.state().searchAllFiles();
    expect(fake.state().searchResults.map((h) => h.line)).toEqual([3, 8, 8, 11, 12]);
  });
});

describe("cross-reference", () => {
  it("finds declarations, writes and reads of counter in the default program", () => {
    const refs = findVariableReferences([file("Main.st", defaultProgram)], " counter ");
    expect(refs.map((r) => [r.line, r.kind])).toEqual([[3, "declare"], [8, "write"], [8, "read"], [11, "read"], [12, "write"]]);
    expect(refs[0].context).toBe("counter : INT := 0;");
  });

  it("takes an assignment inside an IF line as a read only", () => {
    expect(findVariableReferences([file("F.st", "IF a THEN x := 1; END_IF;")], "x").map((r) => r.kind)).toEqual(["read"]);
  });

  it("is case-sensitive and matches whole words", () => {
    expect(findVariableReferences([file("F.st", "Counter := counters + 1;")], "counter")).toEqual([]);
  });

  it("empties the results for an empty name", () => {
    const fake = makeFakeStore();
    fake.state().setXrefVariable("enable");
    fake.state().findReferences();
    expect(fake.state().xrefResults).toHaveLength(2);
    fake.state().setXrefVariable("  ");
    fake.state().findReferences();
    expect(fake.state().xrefResults).toEqual([]);
  });
});
