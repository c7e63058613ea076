import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { backendCommandNames } from "../../src/bridge/commands";

const dispatcherHeader = resolve(
  new URL(".", import.meta.url).pathname,
  "../../../backend/include/tandrel_plc_lib/dispatcher.hpp",
);

describe("the command map", () => {
  it("names exactly the backend dispatcher's 47 commands, in its order", () => {
    const header = readFileSync(dispatcherHeader, "utf8");
    const table = /command_names\{([^}]*)\}/.exec(header);
    expect(table).not.toBeNull();
    const names = [...table![1].matchAll(/"([a-z_]+)"/g)].map((m) => m[1]);
    expect(names).toHaveLength(47);
    expect([...backendCommandNames]).toEqual(names);
  });
});
