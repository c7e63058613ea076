import { expect, test } from "vitest";
import type { LdEditorState } from "../../src/diagrams/ld/editing";
import { ldKeyCommand, type LdKeyPress } from "../../src/diagrams/ld/keys";
import { emptyLdProgram } from "../../src/diagrams/ld/model";

const press = (key: string, modifiers: Partial<LdKeyPress> = {}): LdKeyPress => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, ...modifiers });
const empty: LdEditorState = { program: emptyLdProgram("P"), cursor: null };

// What each key does to an empty program without a cursor.
test.each([
  ["F5", {}, [["contact_no", undefined]]],
  ["F6", {}, [["contact_nc", undefined]]],
  ["F7", {}, [["contact_re", undefined]]],
  ["F8", {}, [["coil", undefined]]],
  ["F9", {}, [["coil_set", undefined]]],
  ["F10", {}, [["coil_reset", undefined]]],
  ["F11", {}, [["fb_block", "TON"]]],
  ["Enter", { ctrlKey: true }, []],
  ["Enter", { metaKey: true }, []],
])("%s %o edits the program", (key, modifiers, elements) => {
  const command = ldKeyCommand(press(key, modifiers));
  if (command?.kind !== "edit") throw new Error("no edit");
  const { program } = command.apply(empty);
  expect(program.rungs).toHaveLength(1);
  expect(program.rungs[0].paths[0].elements.map((e) => [e.type, e.blockType])).toEqual(elements);
});

test.each([
  ["Enter", {}, "openName"],
  ["Escape", {}, "clearCursor"],
  ["Delete", {}, "edit"],
  ["Backspace", {}, "edit"],
  ["ArrowDown", {}, "edit"],
  ["Enter", { ctrlKey: true, shiftKey: true }, "edit"],
  ["F12", {}, undefined],
  ["a", {}, undefined],
])("%s %o is %s", (key, modifiers, kind) => {
  expect(ldKeyCommand(press(key, modifiers))?.kind).toBe(kind);
});

test("Ctrl+Shift+Enter without a cursor does nothing", () => {
  const command = ldKeyCommand(press("Enter", { ctrlKey: true, shiftKey: true }));
  expect(command?.kind === "edit" && command.apply(empty)).toBe(empty);
});
