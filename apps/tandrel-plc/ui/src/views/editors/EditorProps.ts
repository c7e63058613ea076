// Every editor is keyed by its tab and names that tab's file in its change callback, so a late
// change (a debounced write-back, an unmount flush) can never land in another tab.
export interface EditorProps {
  fileId: number;
  path: string;
  content: string;
  onChange(fileId: number, content: string): void;
}
