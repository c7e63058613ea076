// Path texts as the backend's file commands take them (forward slashes).

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function folderOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? (slash === 0 ? "/" : "") : path.slice(0, slash);
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

// Resolves "." and ".." so that "/p/../etc/x" is not taken for a file inside "/p".
function normalise(path: string): string[] | null {
  if (!path.startsWith("/")) return null;
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return parts;
}

// True only for an absolute path below the absolute folder.
export function isInsideFolder(folder: string, path: string): boolean {
  const base = normalise(folder);
  const target = normalise(path);
  if (!base || !target || target.length <= base.length) return false;
  return base.every((part, i) => target[i] === part);
}
