import type { EditorProps } from "../EditorProps";

export function LdEditor(_props: EditorProps) {
  return null;
}
