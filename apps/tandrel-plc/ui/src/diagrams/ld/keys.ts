// The ladder grid's keys, as commands the editor applies. Keys not listed are left to the page.
import {
  addParallelPath,
  addRung,
  deleteAtCursor,
  insertElement,
  moveCursor,
  type LdArrowKey,
  type LdEditorState,
} from "./editing";

export type LdKeyCommand =
  | { kind: "edit"; apply(state: LdEditorState): LdEditorState }
  | { kind: "openName" }
  | { kind: "clearCursor" };

export interface LdKeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

const insertKeys: Record<string, [kind: string, blockType?: string]> = {
  F5: ["contact_no"],
  F6: ["contact_nc"],
  F7: ["contact_re"],
  F8: ["coil"],
  F9: ["coil_set"],
  F10: ["coil_reset"],
  F11: ["fb_block", "TON"],
};

const arrows: ReadonlySet<string> = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]);

const edit = (apply: (state: LdEditorState) => LdEditorState): LdKeyCommand => ({ kind: "edit", apply });

export function ldKeyCommand(press: LdKeyPress): LdKeyCommand | undefined {
  const { key } = press;
  if (key === "Enter" && (press.ctrlKey || press.metaKey)) return edit(press.shiftKey ? addParallelPath : addRung);
  if (arrows.has(key)) return edit((state) => moveCursor(state, key as LdArrowKey));
  if (key === "Enter") return { kind: "openName" };
  if (key === "Escape") return { kind: "clearCursor" };
  if (key === "Delete" || key === "Backspace") return edit(deleteAtCursor);
  const insert = insertKeys[key];
  if (insert) return edit((state) => insertElement(state, insert[0], insert[1]));
  return undefined;
}
