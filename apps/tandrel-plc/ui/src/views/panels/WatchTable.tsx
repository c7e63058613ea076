export function WatchTable() {
  return null;
}
