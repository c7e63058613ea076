import { expect, test } from "vitest";
import {
  parentFolder,
  savePath,
  startFolder,
  visibleEntries,
} from "../../src/views/shell/chooser/chooserModel";

test.each([
  ["/home/ada/plant", "/home/ada"],
  ["/home/ada/plant/", "/home/ada"],
  ["/home", "/"],
  ["/", "/"],
  [".", ".."],
  ["..", "../.."],
  ["./plant", "."],
  ["plant", "."],
])("parent of %s is %s", (path, parent) => {
  expect(parentFolder(path)).toBe(parent);
});

const entries = [
  { name: "lib", path: "/p/lib", is_dir: true },
  { name: "a.st", path: "/p/a.st", is_dir: false },
  { name: "line.tandrl", path: "/p/line.tandrl", is_dir: false },
  { name: "OLD.TANDRL", path: "/p/OLD.TANDRL", is_dir: false },
];

test("folder mode lists folders only; file modes add the files with an offered extension", () => {
  expect(visibleEntries(entries, "folder", []).map((e) => e.name)).toEqual(["lib"]);
  expect(visibleEntries(entries, "open", ["tandrl"]).map((e) => e.name)).toEqual([
    "lib",
    "line.tandrl",
    "OLD.TANDRL",
  ]);
  expect(visibleEntries(entries, "save", []).length).toBe(4);
});

test.each([
  ["/p", "line", ["tandrl"], "/p/line.tandrl"],
  ["/p", "line.tandrl", ["tandrl"], "/p/line.tandrl"],
  ["/p/", " line ", ["tandrl"], "/p/line.tandrl"],
  ["/p", "sub/line", ["tandrl"], "/p/sub/line.tandrl"],
  ["/p", "/elsewhere/x.tandrl", ["tandrl"], "/elsewhere/x.tandrl"],
  ["/p", "notes", [], "/p/notes"],
  ["/p", "   ", ["tandrl"], null],
  ["/p", "sub/", ["tandrl"], null],
] as const)("saving %s + %j gives %s", (folder, typed, extensions, path) => {
  expect(savePath(folder, typed, [...extensions])).toBe(path);
});

test("the chooser starts in the project folder, else beside the project file, else at home", () => {
  expect(startFolder("/work/p", "/x/y.tandrl", "/home/ada")).toBe("/work/p");
  expect(startFolder(null, "/x/y.tandrl", "/home/ada")).toBe("/x");
  expect(startFolder(null, null, "/home/ada")).toBe("/home/ada");
});
