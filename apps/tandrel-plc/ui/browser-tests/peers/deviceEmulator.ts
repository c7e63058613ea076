// The backend tests' device emulator (WebSocket link, state and deploy endpoints) as a program,
// built by CMake beside the program (target ui_device_emulator).
import { join } from "node:path";
import { sourceDir } from "./paths";
import { startPeer, type Peer } from "./childProcess";

const binary =
  process.env.TANDREL_DEVICE_EMULATOR ?? join(sourceDir, "build/apps/tandrel-plc/ui/ui_device_emulator");

export interface DeviceEmulator {
  // "127.0.0.1:{port}", the address the IDE connects and deploys to.
  address: string;
  stop(): Promise<void>;
}

export async function startDeviceEmulator(): Promise<DeviceEmulator> {
  const peer: Peer = startPeer(binary, []);
  const address = await peer.nextLine("the device emulator");
  return { address, stop: () => peer.stop() };
}
