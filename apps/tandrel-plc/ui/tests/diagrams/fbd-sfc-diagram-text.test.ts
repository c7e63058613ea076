import { describe, expect, it } from "vitest";
import { fileStem, nextNodeId, readDiagramText, snapToGrid, writeDiagramText } from "../../src/views/editors/diagram/diagramText";

describe("diagram file text", () => {
  it.each([
    ["not JSON", "{ nodes: ", false],
    ["a list", "[]", false],
    ["a text", '"x"', false],
    ["nodes that are no list", '{"nodes": 3}', false],
    ["a node without data", '{"nodes": [{"id": "a", "position": {"x": 0, "y": 0}}]}', false],
    ["a node at no point", '{"nodes": [{"id": "a", "position": {"x": "left"}, "data": {}}]}', false],
    ["a connection without a target", '{"edges": [{"id": "e", "source": "a"}]}', false],
    ["an object without lists", '{"programName": "P"}', true],
    ["a diagram", '{"programName": "P", "nodes": [{"id": "a", "position": {"x": 0, "y": 0}, "data": {}}], "edges": []}', true],
  ])("%s is readable: %s", (_name, text, readable) => {
    const reading = readDiagramText(text);
    expect(reading.ok).toBe(readable);
    if (!reading.ok) expect(reading.error).not.toBe("");
  });

  it("writes the document as read, in its key order, with the canvas lists", () => {
    const document = { version: "1.0", programName: "P", declarations: [], nodes: [], edges: [], viewport: { x: 5, y: 6, zoom: 2 }, extra: true };
    expect(writeDiagramText(document, [{ id: "n" }], [])).toBe(
      JSON.stringify({ version: "1.0", programName: "P", declarations: [], nodes: [{ id: "n" }], edges: [], viewport: { x: 5, y: 6, zoom: 2 }, extra: true }, null, 2),
    );
  });

  it("writes changed declarations in place, or after the program name into a file that had none", () => {
    const variables = [{ name: "T1", type: "TON" }];
    const keysOf = (text: string) => Object.keys(JSON.parse(text));
    const old = { version: "1.0", programName: "P", nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } };
    expect(keysOf(writeDiagramText(old, [], []))).toEqual(["version", "programName", "nodes", "edges", "viewport"]);
    const added = writeDiagramText(old, [], [], variables);
    expect(keysOf(added)).toEqual(["version", "programName", "declarations", "nodes", "edges", "viewport"]);
    expect(JSON.parse(added).declarations).toEqual(variables);
    const replaced = writeDiagramText({ declarations: [], ...old }, [], [], variables);
    expect(keysOf(replaced)).toEqual(["declarations", "version", "programName", "nodes", "edges", "viewport"]);
    expect(JSON.parse(replaced).declarations).toEqual(variables);
  });

  it("gives node-N after the largest N, ignoring other ids", () => {
    expect(nextNodeId([])).toBe("node-1");
    expect(nextNodeId([{ id: "node-3" }, { id: "s1" }, { id: "node-10" }, { id: "node-x" }])).toBe("node-11");
  });

  it("snaps to the nearest grid point", () => {
    expect(snapToGrid({ x: 170, y: 260 }, 120, 100)).toEqual({ x: 120, y: 300 });
    expect(snapToGrid({ x: -70, y: 49 }, 120, 100)).toEqual({ x: -120, y: 0 });
  });

  it("takes the name of a file without its extension", () => {
    expect(fileStem("/work/plant/Mixer.fbd", ".fbd")).toBe("Mixer");
    expect(fileStem("Mixer.fbd", ".sfc")).toBe("Mixer.fbd");
  });
});
