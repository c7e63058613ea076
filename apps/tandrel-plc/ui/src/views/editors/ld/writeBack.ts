// The delayed write of an editor's text into its file. Pure (timers aside), so its timing is
// tested without a page: every change restarts the delay, and a write still pending when the
// editor goes away is made at once, into the file it was opened for.
export type WriteBackTarget = (fileId: number, content: string) => void;

export class WriteBack {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private text: () => string = () => "";
  // The text last handed over, so the editor can tell its own write from an outside change.
  lastWritten: string | null = null;

  constructor(
    private readonly fileId: number,
    public target: WriteBackTarget,
    private readonly delayMs: number,
  ) {}

  schedule(text: () => string): void {
    this.text = text;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), this.delayMs);
  }

  flush(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.lastWritten = this.text();
    this.target(this.fileId, this.lastWritten);
  }
}
