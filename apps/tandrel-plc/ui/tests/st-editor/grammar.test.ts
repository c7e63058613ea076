import { fileTests } from "@lezer/generator/test";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, it } from "vitest";
import { parser } from "../../src/views/editors/st/iecst.grammar";

const folder = join(import.meta.dirname, "grammar");

for (const file of readdirSync(folder).filter((name) => name.endsWith(".txt"))) {
  describe(`iecst grammar: ${file}`, () => {
    for (const { name, run } of fileTests(readFileSync(join(folder, file), "utf8"), file)) {
      it(name, () => run(parser));
    }
  });
}
