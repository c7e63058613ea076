// What the ladder translation writes must build with our own compiler.
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { ldExamples } from "../../src/diagrams/ld/examples";
import type { LdProgram } from "../../src/diagrams/ld/model";
import { translateLdToSt } from "../../src/diagrams/ld/translate";
import { startBackend, type Backend } from "./ld-backend";
import { ladder, path, rung } from "./ld-fixtures";

interface CompileResult {
  success: boolean;
  diagnostics: { severity: string; message: string; line: number }[];
}

let backend: Backend;
beforeAll(async () => {
  backend = await startBackend();
}, 30_000);
afterAll(async () => {
  await backend?.stop();
});

async function compile(program: LdProgram): Promise<CompileResult> {
  const { source, diagnostics } = translateLdToSt(program);
  expect(diagnostics.filter((d) => d.severity === "error")).toEqual([]);
  return (await backend.invoke("compile_source", {
    source,
    fileName: `${program.programName}.st`,
  })) as CompileResult;
}

// Every element kind and every block the palette offers, in one program.
const everyElement = ladder(
  rung(path(["contact_re", "X0", { registerType: "X" }], ["contact_nc", "X1", { registerType: "X" }], ["coil", "Y0", { registerType: "Y" }])),
  rung(path(["contact_fe", "X2", { registerType: "X" }], ["coil_set", "M0"]), path(["contact_no", "X3", { registerType: "X" }], ["coil_set", "M0"])),
  rung(path(["contact_no", "X4", { registerType: "X" }], ["coil_reset", "M0"])),
  rung(path(["contact_no", "M0"], ["coil_toggle", "M1"])),
  rung(path(["contact_no", "X0"], ["fb_block", "", { blockType: "TON", instanceName: "on", pinValues: { PT: "T#500MS" } }])),
  rung(path(["contact_no", "on.Q"], ["fb_block", "", { blockType: "TOF", instanceName: "off", pinValues: { PT: "T#1S" } }])),
  rung(path(["contact_no", "off.Q"], ["fb_block", "", { blockType: "TP", instanceName: "pulse", pinValues: { PT: "T#200MS" } }])),
  rung(path(["contact_no", "pulse.Q"], ["fb_block", "", { blockType: "CTU", instanceName: "up", pinValues: { PV: "10", R: "X4" } }])),
  rung(path(["contact_no", "up.Q"], ["fb_block", "", { blockType: "CTD", instanceName: "down", pinValues: { PV: "16#A", LD: "FALSE" } }])),
  rung(path(["contact_no", "down.Q"], ["fb_block", "", { blockType: "MOVE", instanceName: "mv" }])),
  rung(path(["fb_block", "", { blockType: "ADD", instanceName: "sum", pinValues: { IN1: "up.CV", IN2: "1" } }])),
  rung(path(["fb_block", "", { blockType: "GT", instanceName: "cmp", pinValues: { IN1: "up.CV", IN2: "5" } }])),
);

describe("translations compile with the backend", () => {
  test.each(ldExamples.map((example) => [example.name, example.program] as const))("%s", async (_name, program) => {
    const result = await compile(program);
    expect(result.diagnostics.filter((d) => d.severity === "error")).toEqual([]);
    expect(result.success).toBe(true);
  });

  test("every element kind and block", async () => {
    const result = await compile({ ...everyElement, programName: "EveryElement" });
    expect(result.diagnostics.filter((d) => d.severity === "error")).toEqual([]);
    expect(result.success).toBe(true);
  });

  test("names made up for unnamed contacts and coils are reported as undeclared", async () => {
    const result = await compile(ladder(rung(path(["contact_no", ""], ["coil", "Q"]))));
    expect(result.success).toBe(false);
    expect(result.diagnostics.some((d) => d.severity === "error" && d.message.includes("__var_"))).toBe(true);
  });
});
