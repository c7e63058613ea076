// The backend tests' device emulator (WebSocket link, state and deploy endpoints) as a program,
// built once from its sources beside the program's build and rebuilt when they change.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, statSync } from "node:fs";
import { join } from "node:path";
import { startPeer, type Peer } from "./childProcess";
import { peersBuildDir, peersDir, sourceDir } from "./paths";

const emulatorDir = join(sourceDir, "apps/tandrel-plc/backend/tests");
const sources = [join(emulatorDir, "device_emulator.cpp"), join(peersDir, "device_emulator_main.cpp")];
const binary = join(peersBuildDir, "device-emulator");

function buildEmulator(): string {
  const newest = Math.max(...[...sources, join(emulatorDir, "device_emulator.hpp")].map((f) => statSync(f).mtimeMs));
  if (existsSync(binary) && statSync(binary).mtimeMs >= newest) return binary;
  mkdirSync(peersBuildDir, { recursive: true });
  // Parallel tests may build at once; each writes its own file and the last rename wins.
  const scratch = `${binary}.${process.pid}`;
  execFileSync(
    "g++",
    ["-std=c++20", "-O1", "-DFMT_HEADER_ONLY", `-I${emulatorDir}`, ...sources, "-o", scratch, "-lz", "-pthread"],
    { stdio: "inherit" },
  );
  renameSync(scratch, binary);
  return binary;
}

export interface DeviceEmulator {
  // "127.0.0.1:{port}", the address the IDE connects and deploys to.
  address: string;
  stop(): Promise<void>;
}

export async function startDeviceEmulator(): Promise<DeviceEmulator> {
  const peer: Peer = startPeer(buildEmulator(), []);
  const address = await peer.nextLine("the device emulator");
  return { address, stop: () => peer.stop() };
}
