// Translating a 500-rung ladder program, and reading its file text, as the build and the editor do.
// Run: npx vitest bench --run bench/ld-translate.bench.ts
import { bench, describe } from "vitest";
import { normalizeLdProgram, serializeLdProgram } from "../src/diagrams/ld/fileForm";
import { makeLdElement, makeLdPath, makeLdRung, type LdProgram } from "../src/diagrams/ld/model";
import { translateLdToSt } from "../src/diagrams/ld/translate";

const rungCount = Number(process.env.LD_BENCH_RUNGS ?? 500);

// Every fourth rung a timer, every fifth an edge contact, every other rung two parallel paths:
// the mix of a machine program.
function rungAt(i: number) {
  const contact = (kind: string, variable: string, registerType?: string) =>
    makeLdElement(kind, registerType ? { variable, registerType } : { variable });
  const first = [contact(i % 5 === 0 ? "contact_re" : "contact_no", `X${i}`, "X"), contact("contact_nc", `X${i + 1}`, "X"), contact("contact_no", `M${i}`)];
  const output =
    i % 4 === 0
      ? makeLdElement("fb_block", { variable: "", blockType: "TON", instanceName: `t${i}`, pinValues: { PT: "T#500MS" } })
      : makeLdElement(i % 3 === 0 ? "coil_set" : "coil", { variable: `Y${i}`, registerType: "Y" });
  const paths = [makeLdPath([...first, output])];
  if (i % 2 === 0) paths.push(makeLdPath([contact("contact_no", `Y${i}`, "Y"), contact("contact_nc", `X${i + 1}`, "X"), { ...output, id: `${output.id}b` }]));
  return makeLdRung(paths);
}

const program: LdProgram = { version: "2.0", programName: "Bench", rungs: Array.from({ length: rungCount }, (_, i) => rungAt(i)) };
const text = serializeLdProgram(program);

describe(`ladder program of ${rungCount} rungs`, () => {
  bench("translateLdToSt", () => {
    translateLdToSt(program);
  });
  bench("read the file text (normalizeLdProgram)", () => {
    normalizeLdProgram(text);
  });
  bench("write the file text", () => {
    serializeLdProgram(program);
  });
});
