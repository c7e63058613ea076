// The browser WebSocket's small surface over node:http's upgrade (Node 20 has no WebSocket),
// so the page's transport can talk to a real `tandrel-plc --serve` from a unit test. Sends the
// headers a page of that server sends: Origin is the page's own origin, Host its address.
import { randomBytes } from "node:crypto";
import { request } from "node:http";
import type { Socket } from "node:net";
import type { SocketLike } from "../../src/bridge/transport";

const CONNECTING = 0;
const OPEN = 1;
const CLOSED = 3;

function maskedFrame(opcode: number, payload: Buffer): Buffer {
  const length = payload.length;
  const lengthBytes = length < 126 ? 0 : length < 65536 ? 2 : 8;
  const header = Buffer.alloc(2 + lengthBytes);
  header[0] = 0x80 | opcode;
  if (lengthBytes === 0) header[1] = 0x80 | length;
  else if (lengthBytes === 2) {
    header[1] = 0x80 | 126;
    header.writeUInt16BE(length, 2);
  } else {
    header[1] = 0x80 | 127;
    header.writeBigUInt64BE(BigInt(length), 2);
  }
  const mask = randomBytes(4);
  const body = Buffer.alloc(length);
  for (let i = 0; i < length; i++) body[i] = payload[i] ^ mask[i & 3];
  return Buffer.concat([header, mask, body]);
}

export class NodeWebSocket implements SocketLike {
  readyState = CONNECTING;
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: unknown) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  private socket: Socket | null = null;
  private pending: Buffer = Buffer.alloc(0);
  private fragments: Buffer[] = [];

  constructor(url: string) {
    const target = new URL(url);
    const upgrade = request({
      host: target.hostname,
      port: target.port,
      path: target.pathname + target.search,
      headers: {
        Host: target.host,
        Origin: `http://${target.host}`,
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": randomBytes(16).toString("base64"),
      },
    });
    upgrade.on("upgrade", (_response, socket) => {
      this.socket = socket;
      this.readyState = OPEN;
      socket.on("data", (chunk: Buffer) => this.read(chunk));
      socket.on("close", () => this.finish());
      socket.on("error", () => this.finish());
      this.onopen?.({});
    });
    upgrade.on("response", (response) => {
      response.resume();
      this.finish();
    });
    upgrade.on("error", () => this.finish());
    upgrade.end();
  }

  send(data: string): void {
    this.socket?.write(maskedFrame(0x1, Buffer.from(data)));
  }

  close(): void {
    if (this.socket && this.readyState === OPEN) this.socket.end(maskedFrame(0x8, Buffer.alloc(0)));
    this.socket?.destroy();
    this.finish();
  }

  private finish(): void {
    if (this.readyState === CLOSED) return;
    this.readyState = CLOSED;
    this.onclose?.({});
  }

  private read(chunk: Buffer): void {
    let buffer = Buffer.concat([this.pending, chunk]);
    for (;;) {
      if (buffer.length < 2) break;
      let length = buffer[1] & 0x7f;
      let start = 2;
      if (length === 126) {
        if (buffer.length < 4) break;
        length = buffer.readUInt16BE(2);
        start = 4;
      } else if (length === 127) {
        if (buffer.length < 10) break;
        length = Number(buffer.readBigUInt64BE(2));
        start = 10;
      }
      if (buffer.length < start + length) break;
      this.frame(buffer[0], buffer.subarray(start, start + length));
      buffer = buffer.subarray(start + length);
    }
    this.pending = Buffer.from(buffer);
  }

  private frame(first: number, payload: Buffer): void {
    const opcode = first & 0x0f;
    if (opcode === 0x8) return this.close();
    if (opcode === 0x9) {
      this.socket?.write(maskedFrame(0xa, payload));
      return;
    }
    if (opcode !== 0x0 && opcode !== 0x1) return;
    this.fragments.push(Buffer.from(payload));
    if ((first & 0x80) === 0) return;
    const text = Buffer.concat(this.fragments).toString("utf8");
    this.fragments = [];
    this.onmessage?.({ data: text });
  }
}
