// Which entries of the project folder the tree offers, and the badge each one wears.

const programExtensions = [".st", ".txt", ".fbd", ".ld", ".sfc"];

export interface FolderEntry {
  name: string;
  path: string;
  is_dir: boolean;
}

export function programEntries<T extends FolderEntry>(entries: readonly T[]): T[] {
  return entries.filter(
    (entry) => !entry.is_dir && programExtensions.some((ext) => entry.name.endsWith(ext)),
  );
}

export function extensionBadge(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(dot + 1)).toUpperCase().slice(0, 3);
}
