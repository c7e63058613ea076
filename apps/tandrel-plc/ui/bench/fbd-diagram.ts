// A large FBD diagram for the benchmarks: chains of input, logic, arithmetic, timer, counter and
// output nodes laid out in rows, the mix of a machine program.
import type { FbdDocument, FbdEdge, FbdNode } from "../src/diagrams/fbd/model";

const chain = ["INPUT_PIN", "AND", "NOT", "TON", "OR", "CTU", "GT", "MOVE", "ADD", "OUTPUT_PIN"];
const kinds: Record<string, string> = { INPUT_PIN: "input_pin", OUTPUT_PIN: "output_pin", TON: "timer", CTU: "counter" };
const values: Record<string, Record<string, string>> = { TON: { PT: "T#500MS" }, CTU: { PV: "10" }, GT: { IN2: "5" }, ADD: { IN2: "1" }, MOVE: {} };

export function largeFbdDiagram(blocks: number): FbdDocument {
  const nodes: FbdNode[] = [];
  const edges: FbdEdge[] = [];
  for (let i = 0; i < blocks; i++) {
    const row = Math.floor(i / chain.length);
    const column = i % chain.length;
    const blockType = chain[column];
    const id = `node-${i + 1}`;
    const data: FbdNode["data"] = { blockType, label: blockType, pinValues: values[blockType] ?? {} };
    if (blockType === "TON" || blockType === "CTU") data.instanceName = `${blockType.toLowerCase()}_${row}`;
    if (blockType === "INPUT_PIN" || blockType === "OUTPUT_PIN") {
      Object.assign(data, { registerType: blockType === "INPUT_PIN" ? "X" : "Y", registerNumber: row, variableName: `${blockType === "INPUT_PIN" ? "X" : "Y"}${row}`, variableType: "BOOL" });
    }
    nodes.push({ id, type: kinds[blockType] ?? "block", position: { x: column * 180, y: row * 140 }, data });
    if (column > 0) {
      const from = chain[column - 1];
      const sourceHandle = from === "TON" || from === "CTU" ? "Q" : "OUT";
      const targetHandle = { AND: "IN1", NOT: "IN", TON: "IN", OR: "IN1", CTU: "CU", GT: "IN1", MOVE: "IN", ADD: "IN1", OUTPUT_PIN: "IN" }[blockType]!;
      edges.push({ id: `e${i}`, source: `node-${i}`, target: id, sourceHandle, targetHandle, data: { sourcePin: sourceHandle, targetPin: targetHandle } });
    }
  }
  return { version: "1.0", programName: "Bench", declarations: [], nodes, edges, viewport: { x: 0, y: 0, zoom: 1 } };
}
