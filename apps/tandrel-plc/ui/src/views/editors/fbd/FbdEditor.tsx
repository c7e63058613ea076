import type { EditorProps } from "../EditorProps";

export function FbdEditor(_props: EditorProps) {
  return null;
}
