// The one WebSocket between the page and the backend: numbered requests, their replies and the
// backend's events on one ordered stream. The link is re-opened with the same token when it
// drops, for as long as the backend answers.

export type ConnectionStatus = "connecting" | "open" | "lost";

// The part of the browser's WebSocket the transport uses, so tests and Node can supply their own.
export interface SocketLike {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string): void;
  close(): void;
}

export type SocketFactory = (url: string) => SocketLike;

export interface TransportOptions {
  url: string;
  socketFactory: SocketFactory;
  // Wait before each new attempt after the link dropped, by attempt number (1, 2, ...).
  reconnectDelayMs?: (attempt: number) => number;
}

interface Pending {
  resolve(value: unknown): void;
  reject(error: string): void;
}

type EventCallback = (payload: unknown) => void;
// Receives a reader instead of the payload: the payload is parsed only when first read.
export type LazyEventCallback = (read: () => unknown) => void;

interface EventListener {
  callback: EventCallback | LazyEventCallback;
  lazy: boolean;
}

// Events arrive as {"event":"name","payload":…}; splitting off the head lets a payload that
// nobody reads (a watch update replaced before the next frame) go unparsed.
const eventHead = /^\{"event":"((?:[^"\\]|\\.)*)","payload":/;

function once<T>(read: () => T): () => T {
  let done = false;
  let value: T;
  return () => {
    if (!done) {
      value = read();
      done = true;
    }
    return value;
  };
}

export const linkLostText = "Connection to the backend lost";
export const notConnectedText = "Not connected to the backend";
export const unreachableText = "Cannot reach the backend";

const OPEN = 1;

export class Transport {
  private socket: SocketLike | null = null;
  private status: ConnectionStatus = "connecting";
  private everOpened = false;
  private closed = false;
  private nextId = 1;
  private attempt = 0;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly pending = new Map<number, Pending>();
  private readonly queued: string[] = [];
  private readonly listeners = new Map<string, Set<EventListener>>();
  private readonly statusListeners = new Set<(status: ConnectionStatus) => void>();

  constructor(private readonly options: TransportOptions) {
    this.open();
  }

  connectionStatus(): ConnectionStatus {
    return this.status;
  }

  onStatus(callback: (status: ConnectionStatus) => void): () => void {
    this.statusListeners.add(callback);
    return () => this.statusListeners.delete(callback);
  }

  // While the first connection is being made requests wait for it; once a link failed they
  // fail at once, so no caller hangs on a link that may never come back.
  call(cmd: string, args: unknown): Promise<unknown> {
    if (this.closed) return Promise.reject(notConnectedText);
    const ready = this.socket !== null && this.socket.readyState === OPEN && this.status === "open";
    if (!ready && this.status !== "connecting") return Promise.reject(this.everOpened ? linkLostText : unreachableText);
    const id = this.nextId++;
    const text = JSON.stringify({ id, cmd, args: args ?? {} });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      if (ready) this.socket!.send(text);
      else this.queued.push(text);
    });
  }

  listen(event: string, callback: EventCallback): () => void {
    return this.addListener(event, { callback, lazy: false });
  }

  listenLazy(event: string, callback: LazyEventCallback): () => void {
    return this.addListener(event, { callback, lazy: true });
  }

  private addListener(event: string, entry: EventListener): () => void {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  close(): void {
    this.closed = true;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.socket?.close();
    this.failPending(notConnectedText);
  }

  private open(): void {
    let socket: SocketLike;
    try {
      socket = this.options.socketFactory(this.options.url);
    } catch {
      this.failPending(unreachableText);
      this.setStatus("lost");
      this.scheduleReconnect();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      this.attempt = 0;
      this.everOpened = true;
      this.setStatus("open");
      for (const text of this.queued.splice(0)) socket.send(text);
    };
    socket.onmessage = (event) => this.receive(event.data);
    socket.onerror = () => {};
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      this.failPending(this.everOpened ? linkLostText : unreachableText);
      if (this.closed) return;
      this.setStatus("lost");
      this.scheduleReconnect();
    };
  }

  private scheduleReconnect(): void {
    if (this.closed || this.reconnectTimer) return;
    this.attempt += 1;
    const delay = this.options.reconnectDelayMs?.(this.attempt) ?? Math.min(500 * this.attempt, 5000);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.open();
    }, delay);
  }

  private failPending(text: string): void {
    const waiting = [...this.pending.values()];
    this.pending.clear();
    this.queued.length = 0;
    for (const entry of waiting) entry.reject(text);
  }

  private receive(data: unknown): void {
    if (typeof data !== "string") return;
    const head = eventHead.exec(data);
    if (head && data.endsWith("}")) {
      const name = JSON.parse(`"${head[1]}"`) as string;
      this.dispatch(name, once(() => JSON.parse(data.slice(head[0].length, -1)) as unknown));
      return;
    }
    let message: { id?: unknown; ok?: unknown; err?: unknown; event?: unknown; payload?: unknown };
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (typeof message.event === "string") {
      this.dispatch(message.event, () => message.payload ?? null);
      return;
    }
    if (typeof message.id !== "number") return;
    const entry = this.pending.get(message.id);
    if (!entry) return;
    this.pending.delete(message.id);
    if ("err" in message) entry.reject(typeof message.err === "string" ? message.err : JSON.stringify(message.err));
    else entry.resolve(message.ok ?? null);
  }

  private dispatch(event: string, read: () => unknown): void {
    const set = this.listeners.get(event);
    if (!set) return;
    for (const { callback, lazy } of [...set]) {
      try {
        if (lazy) (callback as LazyEventCallback)(read);
        else (callback as EventCallback)(read() ?? null);
      } catch (error) {
        console.error(`listener of ${event} failed`, error);
      }
    }
  }

  private setStatus(status: ConnectionStatus): void {
    if (this.status === status) return;
    this.status = status;
    for (const callback of [...this.statusListeners]) callback(status);
  }
}
