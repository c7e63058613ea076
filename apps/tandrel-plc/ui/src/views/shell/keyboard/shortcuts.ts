// The page's keyboard shortcuts as one table. Pure: the window handler turns a key press into
// the commands below and carries them out.

export type ShortcutCommand =
  | "closeDialog"
  | "saveFile"
  | "compile"
  | "showAiTab"
  | "saveProject"
  | "showSearchTab"
  | "undo"
  | "redo"
  | "continue"
  | "step";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface ShortcutContext {
  // The active file is a diagram: its editor owns the function keys.
  diagramActive: boolean;
  // The key went to a text field or the text editor, which keeps its own undo history.
  inEditable: boolean;
  dialogOpen: boolean;
}

export interface ShortcutOutcome {
  commands: ShortcutCommand[];
  preventDefault: boolean;
}

interface Row {
  command: ShortcutCommand;
  matches(key: KeyPress, context: ShortcutContext): boolean;
}

const isFunctionKey = (key: string) => /^F([1-9]|1[0-2])$/.test(key);
const mod = (k: KeyPress) => k.ctrlKey || k.metaKey;
const letter = (k: KeyPress, l: string) => k.key.toLowerCase() === l;
const modLetter = (l: string, shift: boolean | "either") => (k: KeyPress) =>
  mod(k) && letter(k, l) && (shift === "either" || k.shiftKey === shift);

const rows: Row[] = [
  { command: "closeDialog", matches: (k, c) => k.key === "Escape" && c.dialogOpen },
  { command: "saveFile", matches: modLetter("s", false) },
  { command: "compile", matches: modLetter("b", "either") },
  { command: "showAiTab", matches: modLetter("a", true) },
  { command: "saveProject", matches: modLetter("s", true) },
  { command: "showSearchTab", matches: modLetter("f", true) },
  { command: "undo", matches: (k, c) => !c.inEditable && modLetter("z", false)(k) },
  { command: "redo", matches: (k, c) => !c.inEditable && modLetter("z", true)(k) },
  { command: "continue", matches: (k) => k.key === "F5" },
  { command: "step", matches: (k) => k.key === "F11" },
];

// Keys that would reload the page and lose every unsaved tab.
function reloadsPage(k: KeyPress): boolean {
  return k.key === "F5" || (mod(k) && letter(k, "r"));
}

export function resolveShortcut(key: KeyPress, context: ShortcutContext): ShortcutOutcome {
  const reload = reloadsPage(key);
  if (context.diagramActive && isFunctionKey(key.key)) {
    return { commands: [], preventDefault: reload };
  }
  const commands = rows.filter((row) => row.matches(key, context)).map((row) => row.command);
  return { commands, preventDefault: reload || commands.length > 0 };
}
