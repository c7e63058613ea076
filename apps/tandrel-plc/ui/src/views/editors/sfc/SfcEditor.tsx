import type { EditorProps } from "../EditorProps";

export function SfcEditor(_props: EditorProps) {
  return null;
}
