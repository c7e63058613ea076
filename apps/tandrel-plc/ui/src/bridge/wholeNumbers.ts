import { wholeNumberArgs, type CommandName } from "./commands";

// Rounds the arguments the backend reads as integers, so a value typed as 2.5 or computed as
// 9.999999 does not fail the call; everything else is passed as given.
export function withWholeNumbers(name: CommandName, args: unknown): unknown {
  const paths = wholeNumberArgs[name];
  if (!paths || args === null || typeof args !== "object") return args;
  const copy = structuredClone(args) as Record<string, unknown>;
  for (const path of paths) roundAt(copy, path);
  return copy;
}

function roundAt(target: Record<string, unknown>, path: readonly string[]): void {
  let node: unknown = target;
  for (const key of path.slice(0, -1)) {
    if (node === null || typeof node !== "object") return;
    node = (node as Record<string, unknown>)[key];
  }
  if (node === null || typeof node !== "object") return;
  const last = path[path.length - 1];
  const value = (node as Record<string, unknown>)[last];
  if (typeof value === "number" && Number.isFinite(value)) {
    (node as Record<string, unknown>)[last] = Math.round(value);
  }
}
