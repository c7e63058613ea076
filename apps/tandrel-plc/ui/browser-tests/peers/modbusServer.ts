// The Modbus client tests' pymodbus server: memory word N reads as holding register N there,
// which holds 1000 + N.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPeer } from "./childProcess";
import { sourceDir } from "./paths";

export interface ModbusServer {
  port: number;
  stop(): Promise<void>;
}

export async function startModbusServer(): Promise<ModbusServer> {
  const dir = mkdtempSync(join(tmpdir(), "tandrel-modbus-"));
  const portFile = join(dir, "port");
  const script = join(sourceDir, "components/zq-modbus/tests/modbus_server.py");
  const peer = startPeer("/usr/bin/python3", [script, portFile, join(dir, "log")]);
  const deadline = Date.now() + 20_000;
  while (!existsSync(portFile)) {
    if (Date.now() > deadline) throw new Error("the Modbus server did not start in 20 s");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return {
    port: Number(readFileSync(portFile, "utf8")),
    async stop() {
      await peer.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
