import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { backendCommandNames } from "../../src/bridge/commands";

const commandTableSource = resolve(
  new URL(".", import.meta.url).pathname,
  "../../../tandrel-plc-lib/src/dispatcher.cpp",
);

describe("the command map", () => {
  it("names exactly the backend dispatcher's 47 commands, in its order", () => {
    const source = readFileSync(commandTableSource, "utf8");
    const table = /command_table\[\]\{([\s\S]*?)\n\};/.exec(source);
    expect(table).not.toBeNull();
    const names = [...table![1].matchAll(/\{"([a-z_]+)", /g)].map((m) => m[1]);
    expect(names).toHaveLength(47);
    expect([...backendCommandNames]).toEqual(names);
  });
});
