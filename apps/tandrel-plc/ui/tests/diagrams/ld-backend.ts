// Talks to a real `tandrel-plc --serve` from Node: the page's own WebSocket protocol, spoken with
// a minimal client (Node 20 has no WebSocket of its own), so translations are checked by our own
// compiler without a browser.
import { randomBytes } from "node:crypto";
import { request } from "node:http";
import type { Socket } from "node:net";
import { startApp, type RunningApp } from "../../browser-tests/harness";

export interface Backend {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  stop(): Promise<void>;
}

function textFrame(text: string): Buffer {
  const payload = Buffer.from(text);
  const length = payload.length;
  const header = length < 126 ? Buffer.from([0x81, 0x80 | length]) : Buffer.alloc(length < 65536 ? 4 : 10);
  if (length >= 126 && length < 65536) {
    header[0] = 0x81;
    header[1] = 0x80 | 126;
    header.writeUInt16BE(length, 2);
  } else if (length >= 65536) {
    header[0] = 0x81;
    header[1] = 0x80 | 127;
    header.writeBigUInt64BE(BigInt(length), 2);
  }
  // Client frames are masked.
  const mask = randomBytes(4);
  const masked = Buffer.from(payload.map((byte, i) => byte ^ mask[i % 4]));
  return Buffer.concat([header, mask, masked]);
}

// Splits the server's unmasked frames off the front of the buffer; answers the texts and the rest.
function readFrames(buffer: Buffer): { texts: string[]; rest: Buffer } {
  const texts: string[] = [];
  let partial = "";
  let at = 0;
  for (;;) {
    if (buffer.length - at < 2) break;
    const fin = (buffer[at] & 0x80) !== 0;
    const opcode = buffer[at] & 0x0f;
    let length = buffer[at + 1] & 0x7f;
    let offset = at + 2;
    if (length === 126) {
      if (buffer.length - at < 4) break;
      length = buffer.readUInt16BE(at + 2);
      offset = at + 4;
    } else if (length === 127) {
      if (buffer.length - at < 10) break;
      length = Number(buffer.readBigUInt64BE(at + 2));
      offset = at + 10;
    }
    if (buffer.length < offset + length) break;
    const payload = buffer.subarray(offset, offset + length).toString();
    at = offset + length;
    if (opcode === 1 || opcode === 0) {
      partial += payload;
      if (fin) {
        texts.push(partial);
        partial = "";
      }
    }
  }
  return { texts, rest: buffer.subarray(at) };
}

function connect(app: RunningApp): Promise<Socket> {
  const url = new URL(app.url);
  const token = url.searchParams.get("token") ?? "";
  return new Promise((resolve, reject) => {
    const upgrade = request({
      host: url.hostname,
      port: url.port,
      path: `/ipc?token=${encodeURIComponent(token)}`,
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        Origin: url.origin,
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": randomBytes(16).toString("base64"),
      },
    });
    upgrade.on("upgrade", (_response, socket) => resolve(socket));
    upgrade.on("response", (response) => reject(new Error(`WebSocket refused: HTTP ${response.statusCode}`)));
    upgrade.on("error", reject);
    upgrade.end();
  });
}

export async function startBackend(): Promise<Backend> {
  const app = await startApp();
  const socket = await connect(app);
  const pending = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  let buffer: Buffer = Buffer.alloc(0);
  socket.on("data", (chunk: Buffer) => {
    const { texts, rest } = readFrames(Buffer.concat([buffer, chunk]));
    buffer = rest;
    for (const text of texts) {
      const message = JSON.parse(text) as { id?: number; ok?: unknown; err?: string };
      const waiting = message.id === undefined ? undefined : pending.get(message.id);
      if (!waiting) continue;
      pending.delete(message.id!);
      if ("err" in message) waiting.reject(new Error(message.err));
      else waiting.resolve(message.ok);
    }
  });
  let nextId = 1;
  return {
    invoke(cmd, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        socket.write(textFrame(JSON.stringify({ id, cmd, args })));
      });
    },
    async stop() {
      socket.destroy();
      await app.stop();
    },
  };
}
