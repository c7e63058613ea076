import type { EditorProps } from "../EditorProps";

export function StEditor(_props: EditorProps) {
  return null;
}
