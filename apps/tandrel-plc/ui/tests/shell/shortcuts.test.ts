import { describe, expect, test } from "vitest";
import {
  resolveShortcut,
  type KeyPress,
  type ShortcutContext,
} from "../../src/views/shell/keyboard/shortcuts";

const plain: ShortcutContext = { diagramActive: false, inEditable: false, dialogOpen: false };

function press(spec: string): KeyPress {
  const parts = spec.split("+");
  const key = parts.pop()!;
  return {
    key,
    ctrlKey: parts.includes("Ctrl"),
    metaKey: parts.includes("Cmd"),
    shiftKey: parts.includes("Shift"),
    altKey: parts.includes("Alt"),
  };
}

describe("shortcut table", () => {
  test.each([
    ["Ctrl+s", plain, ["saveFile"], true],
    ["Cmd+S", plain, ["saveFile"], true],
    ["Ctrl+Shift+S", plain, ["saveProject"], true],
    ["Ctrl+b", plain, ["compile"], true],
    ["Cmd+Shift+B", plain, ["compile"], true],
    ["Ctrl+Shift+A", plain, ["showAiTab"], true],
    ["Cmd+Shift+F", plain, ["showSearchTab"], true],
    ["Ctrl+z", plain, ["undo"], true],
    ["Cmd+Shift+Z", plain, ["redo"], true],
    ["F5", plain, ["continue"], true],
    ["F11", plain, ["step"], true],
    ["Escape", { ...plain, dialogOpen: true }, ["closeDialog"], true],
    // Nothing to close: Escape keeps its meaning for whatever has the focus.
    ["Escape", plain, [], false],
    ["a", plain, [], false],
    ["Ctrl+a", plain, [], false],
  ] as const)("%s", (keys, context, commands, prevent) => {
    const outcome = resolveShortcut(press(keys), context);
    expect(outcome.commands).toEqual(commands);
    expect(outcome.preventDefault).toBe(prevent);
  });

  test("a diagram editor owns the function keys, the other shortcuts still apply", () => {
    const diagram = { ...plain, diagramActive: true };
    expect(resolveShortcut(press("F5"), diagram).commands).toEqual([]);
    expect(resolveShortcut(press("F11"), diagram).commands).toEqual([]);
    expect(resolveShortcut(press("Cmd+Shift+F"), diagram).commands).toEqual(["showSearchTab"]);
  });

  test("undo and redo inside a text field or the text editor stay with that element", () => {
    const editing = { ...plain, inEditable: true };
    for (const keys of ["Ctrl+z", "Cmd+z", "Ctrl+Shift+Z", "Cmd+Shift+z"]) {
      expect(resolveShortcut(press(keys), editing)).toEqual({ commands: [], preventDefault: false });
    }
    // Other shortcuts work from inside fields as well.
    expect(resolveShortcut(press("Ctrl+s"), editing).commands).toEqual(["saveFile"]);
  });

  test("keys that reload the page never do, F5 included while a diagram is active", () => {
    for (const keys of ["F5", "Ctrl+r", "Cmd+R", "Ctrl+Shift+R"]) {
      expect(resolveShortcut(press(keys), plain).preventDefault).toBe(true);
      expect(resolveShortcut(press(keys), { ...plain, diagramActive: true }).preventDefault).toBe(true);
    }
    expect(resolveShortcut(press("F11"), { ...plain, diagramActive: true }).preventDefault).toBe(false);
  });
});
