import { describe, expect, test } from "vitest";
import { ldExamples } from "../../src/diagrams/ld/examples";
import { normalizeLdProgram, serializeLdProgram } from "../../src/diagrams/ld/fileForm";
import { maxMigratedRoutes, migrateLdGraph } from "../../src/diagrams/ld/migrate";
import { findLdPaletteEntry, makeLdElement, makeLdPath, makeLdRung, newLdId, type LdProgram } from "../../src/diagrams/ld/model";

const read = (text: string) => {
  const reading = normalizeLdProgram(text);
  if ("error" in reading) throw new Error(reading.error);
  return reading.program;
};
const numberOf = (id: string) => Number(id.split("_")[1]);

describe("ld model helpers", () => {
  test("ids share one counter across prefixes", () => {
    const [a, b, c] = [newLdId("e"), newLdId("p"), newLdId("r")];
    expect([a[0], b[0], c[0]]).toEqual(["e", "p", "r"]);
    expect([numberOf(b) - numberOf(a), numberOf(c) - numberOf(b)]).toEqual([1, 1]);
  });

  test("constructors: key order and the label only when given", () => {
    const element = makeLdElement("coil", { variable: "Q", registerType: "Y" });
    expect(Object.keys(element)).toEqual(["id", "type", "variable", "registerType"]);
    const path = makeLdPath([element]);
    expect(Object.keys(path)).toEqual(["id", "elements"]);
    expect(Object.keys(makeLdRung([path]))).toEqual(["id", "paths"]);
    expect(makeLdRung([], "Start")).toMatchObject({ paths: [], label: "Start" });
  });

  test.each([
    ["contact_no", undefined, "| |"],
    ["coil_toggle", undefined, "(T)"],
    ["fb_block", "CTD", "CTD"],
    ["fb_block", "GT", "CMP"],
    ["fb_block", undefined, undefined],
    ["fb_block", "SR", undefined],
    ["wire", undefined, undefined],
  ])("palette entry of %s %s has the symbol %s", (kind, blockType, symbol) => {
    expect(findLdPaletteEntry(kind, blockType)?.symbol).toBe(symbol);
  });
});

describe("reading and writing ladder files", () => {
  test.each(ldExamples.map((example) => [example.name, example.program] as const))(
    "%s is read and written back unchanged",
    (_name, program) => {
      const text = serializeLdProgram(program);
      expect(serializeLdProgram(read(text))).toBe(text);
    },
  );

  test("keys the editor does not know are kept", () => {
    const text = JSON.stringify({ version: "2.0", programName: "P", author: "me", rungs: [{ id: "r_1", paths: [], note: 1 }] }, null, 2);
    expect(serializeLdProgram(read(text))).toBe(text);
  });

  test("lists that are no lists count as empty; entries that are no records are left out", () => {
    expect(read('{"programName":"P","rungs":{}}').rungs).toEqual([]);
    expect(read('{"programName":"P","rungs":[{"id":"r","paths":7},null,{"id":"s","paths":[{"id":"p","elements":"x"}]}]}').rungs).toEqual([
      { id: "r", paths: [] },
      { id: "s", paths: [{ id: "p", elements: [] }] },
    ]);
  });

  test.each([
    ["text that is no JSON", "{ not json", /^The text is not JSON: /],
    ["a JSON value of another form", "[1, 2]", /^The JSON holds no ladder program: it has neither rungs nor the older nodes and edges$/],
    ["a record without rungs", '{"programName":"P","nodes":[]}', /^The JSON holds no ladder program/],
  ])("%s is an error, never an empty program", (_name, text, message) => {
    const reading = normalizeLdProgram(text);
    expect("error" in reading && reading.error).toMatch(message);
  });

  test("new ids continue after the largest id of a loaded file", () => {
    const loaded: LdProgram = {
      version: "2.0",
      programName: "P",
      rungs: [{ id: "r_900000", paths: [{ id: "p_3", elements: [{ id: "e_1200000", type: "coil", variable: "Q" }] }] }],
    };
    read(serializeLdProgram(loaded));
    expect(numberOf(newLdId("e"))).toBe(1200001);
  });
});

describe("migrating the older graph form", () => {
  const node = (id: string, elementType: string, extra: Record<string, unknown> = {}) => ({ id, data: { elementType, ...extra } });
  const edges = (...pairs: [string, string][]) => pairs.map(([source, target]) => ({ source, target }));

  test("two routes through contacts to the same coil become one rung with two paths", () => {
    const program = read(
      JSON.stringify({
        programName: "Old",
        nodes: [
          node("L", "left_rail"),
          node("a", "contact_no", { variableName: "A", registerType: "X", registerNumber: 0 }),
          node("b", "contact_nc", { variableName: "B" }),
          node("q", "coil", { variableName: "Q", variableType: "BOOL" }),
          node("R", "right_rail"),
        ],
        edges: edges(["L", "a"], ["L", "b"], ["a", "q"], ["b", "q"], ["q", "R"]),
      }),
    );
    expect(program.version).toBe("2.0");
    expect(program.programName).toBe("Old");
    expect(program.rungs).toHaveLength(1);
    const summary = program.rungs[0].paths.map((path) => path.elements.map((e) => [e.type, e.variable]));
    expect(summary).toEqual([
      [["contact_no", "A"], ["coil", "Q"]],
      [["contact_nc", "B"], ["coil", "Q"]],
    ]);
    const [first, second] = program.rungs[0].paths;
    expect(first.elements[0]).toMatchObject({ registerType: "X", registerNumber: 0 });
    expect(first.elements[1].id).not.toBe(second.elements[1].id);
    expect(Object.keys(program.rungs[0])).toEqual(["id", "paths"]);
  });

  test("routes group by their first output; routes without one, loops and unknown ids are dropped", () => {
    const program = migrateLdGraph({
      programName: "G",
      nodes: [
        node("L", "left_rail"),
        node("a", "contact_no", { variableName: "A" }),
        node("t", "fb_block", { blockType: "TON", instanceName: "t1", pinValues: { PT: "T#1S" } }),
        node("y", "coil", { variableName: "Y" }),
        node("c", "contact_no", { variableName: "C" }),
        node("R", "right_rail"),
      ],
      edges: edges(["L", "a"], ["a", "t"], ["t", "R"], ["L", "y"], ["y", "ghost"], ["ghost", "R"], ["L", "c"], ["c", "c"], ["c", "R"], ["a", "L"]),
    });
    expect(program.rungs.map((rung) => rung.paths.map((path) => path.elements.map((e) => e.instanceName ?? e.variable)))).toEqual([
      [["A", "t1"]],
      [["Y"]],
    ]);
    expect(program.rungs[0].paths[0].elements[1]).toMatchObject({ blockType: "TON", pinValues: { PT: "T#1S" } });
  });

  test("a graph with too many routes is refused with a clear message instead of freezing", () => {
    // Twenty diamonds in a row: 2^20 routes from rail to rail.
    const nodes = [node("L", "left_rail"), node("R", "right_rail")];
    const links: [string, string][] = [];
    let previous = "L";
    for (let i = 0; i < 20; i++) {
      nodes.push(node(`u${i}`, "contact_no"), node(`d${i}`, "contact_nc"), node(`j${i}`, "coil", { variableName: `Q${i}` }));
      links.push([previous, `u${i}`], [previous, `d${i}`], [`u${i}`, `j${i}`], [`d${i}`, `j${i}`]);
      previous = `j${i}`;
    }
    links.push([previous, "R"]);
    const reading = normalizeLdProgram(JSON.stringify({ programName: "Big", nodes, edges: edges(...links) }));
    expect(reading).toEqual({
      error: `This ladder diagram is in the older graph form and has too many routes between its rails to convert (the limit is ${maxMigratedRoutes.toLocaleString("en-US")})`,
    });
  });

  test("dead ends are bounded too, and a long chain does not exhaust the stack", () => {
    // A dense graph with no right rail has no route at all but endless ways to try.
    const dense = Array.from({ length: 40 }, (_, i) => node(`n${i}`, "contact_no"));
    const all: [string, string][] = [["L", "n0"]];
    for (let i = 0; i < 40; i++) for (let j = 0; j < 40; j++) if (i !== j) all.push([`n${i}`, `n${j}`]);
    expect(normalizeLdProgram(JSON.stringify({ programName: "D", nodes: [node("L", "left_rail"), ...dense], edges: edges(...all) }))).toHaveProperty("error");

    const chain = Array.from({ length: 50_000 }, (_, i) => node(`c${i}`, i === 49_999 ? "coil" : "contact_no", { variableName: `V${i}` }));
    const links: [string, string][] = [["L", "c0"], ...chain.slice(1).map((_, i) => [`c${i}`, `c${i + 1}`] as [string, string]), ["c49999", "R"]];
    const program = migrateLdGraph({ programName: "C", nodes: [node("L", "left_rail"), ...chain, node("R", "right_rail")], edges: edges(...links) });
    expect(program.rungs[0].paths[0].elements).toHaveLength(50_000);
  });
});
