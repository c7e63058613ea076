// Moving the Structured Text editor to a line of an open file.

export function sendEditorGoto(line: number): void {
  window.dispatchEvent(new CustomEvent("editor-goto", { detail: { line } }));
}

// The first open file of that name, or -1 when none is open (any more).
export function fileIndexByName(files: readonly { name: string }[], name: string): number {
  return files.findIndex((file) => file.name === name);
}

// The newly shown editor needs a moment to mount before it can take the line.
export const gotoDelayMs = 50;
