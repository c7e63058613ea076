import { expect, test } from "vitest";
import {
  buildSummary,
  diagnosticsCount,
  navigableLine,
  severityBadge,
} from "../../src/views/shell/panels/buildSummary";
import { extensionBadge, programEntries } from "../../src/views/shell/layout/projectTree";

const ok = { success: true, pou_count: 2, variable_count: 5, diagnostics: [] };
const failed = {
  success: false,
  pou_count: 0,
  variable_count: 0,
  diagnostics: [{ severity: "error" }, { severity: "warning" }, { severity: "error" }],
};

test.each([
  [null, "stopped", [["Build output will appear here", "muted"]]],
  [
    ok,
    "stopped",
    [
      ["Build successful: 2 POU, 5 variables", "accent"],
      ["Ready. Press Run to start the softPLC runtime.", "muted"],
    ],
  ],
  [
    ok,
    "running",
    [
      ["Build successful: 2 POU, 5 variables", "accent"],
      ["Runtime is running. Watch variables update in the Watch Table.", "accent"],
    ],
  ],
  [failed, "stopped", [["Build failed: 2 errors", "danger"]]],
  [
    null,
    "error",
    [
      ["Build output will appear here", "muted"],
      ["Runtime error — check the Runtime Log tab for details", "danger"],
    ],
  ],
] as const)("summary of %j while %s", (result, state, lines) => {
  expect(buildSummary(result, state).map((l) => [l.text, l.tone])).toEqual(lines);
});

test("the diagnostics count is red with an error, amber with warnings only, absent when empty", () => {
  expect(diagnosticsCount([])).toBeNull();
  expect(diagnosticsCount([{ severity: "warning" }, { severity: "error" }])).toEqual({ text: "(2)", tone: "danger" });
  expect(diagnosticsCount([{ severity: "warning" }])).toEqual({ text: "(1)", tone: "warning" });
});

test("the tree offers program files only, with exact lower-case extensions", () => {
  const listing = [
    { name: "lib", path: "/p/lib", is_dir: true },
    { name: "a.st", path: "/p/a.st", is_dir: false },
    { name: "b.md", path: "/p/b.md", is_dir: false },
    { name: "notes.TXT", path: "/p/notes.TXT", is_dir: false },
    { name: "pump.fbd", path: "/p/pump.fbd", is_dir: false },
    { name: "dir.st", path: "/p/dir.st", is_dir: true },
  ];
  expect(programEntries(listing).map((e) => e.name)).toEqual(["a.st", "pump.fbd"]);
  expect(["a.st", "pump.fbd", "x.sfc", "notes.text", "Makefile"].map(extensionBadge)).toEqual([
    "ST",
    "FBD",
    "SFC",
    "TEX",
    "MAK",
  ]);
});

test("badges by severity; only a message with a line can be followed", () => {
  expect(["error", "warning", "hint", "info"].map(severityBadge)).toEqual(["!", "?", "i", "i"]);
  expect(navigableLine({ line: 7 })).toBe(7);
  expect(navigableLine({ line: 0 })).toBeNull();
});
