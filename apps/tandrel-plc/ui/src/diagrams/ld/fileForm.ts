// Reading and writing the text of a ".ld" file.
import { migrateLdGraph } from "./migrate";
import { continueLdIdsAfter, type LdElement, type LdPath, type LdProgram, type LdRung } from "./model";

export type LdFileReading = { program: LdProgram } | { error: string };

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value);

// A list that is not a list counts as empty, and entries that are no records are left out, so
// the editor can always draw what it read.
function records<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}

function normalizeRungs(value: unknown): LdRung[] {
  return records<LdRung>(value).map((rung) => ({
    ...rung,
    paths: records<LdPath>(rung.paths).map((path) => ({ ...path, elements: records<LdElement>(path.elements) })),
  }));
}

// A record with `rungs` is a ladder document; one with `nodes` and `edges` is the older graph form.
// Anything else is not a ladder diagram, and reading it must not turn it into one silently:
// the caller shows the error and writes nothing back.
export function normalizeLdProgram(text: string): LdFileReading {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { error: `The text is not JSON: ${(error as Error).message}` };
  }
  if (!isRecord(parsed) || (!("rungs" in parsed) && !("nodes" in parsed && "edges" in parsed))) {
    return { error: "The JSON holds no ladder program: it has neither rungs nor the older nodes and edges" };
  }
  try {
    const program =
      "rungs" in parsed
        ? ({ ...parsed, rungs: normalizeRungs(parsed.rungs) } as unknown as LdProgram)
        : migrateLdGraph(parsed);
    continueLdIdsAfter(program);
    return { program };
  } catch (error) {
    return { error: (error as Error).message };
  }
}

export function serializeLdProgram(program: LdProgram): string {
  return JSON.stringify(program, null, 2);
}
