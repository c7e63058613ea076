// A network namespace of the test's own, set up like the backend's discovery tests do
// (multicast loopback for IPv4, a veth pair for IPv6), so mDNS never leaves it. The program,
// the mDNS responder and Chromium all run inside; Playwright drives Chromium over a pipe.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { programPath, screenshotDir, type Session } from "../harness";
import { startPeer, type Peer } from "./childProcess";
import { peersBuildDir, sourceDir } from "./paths";

const SETUP = `
set -e
ip link set lo multicast on
ip link set lo up
ip route add 224.0.0.0/4 dev lo
ip link add mdns0 type veth peer name mdns1
for link in mdns0 mdns1; do
  echo 0 > /proc/sys/net/ipv6/conf/$link/accept_dad
  ip link set $link up
done
for i in $(seq 1 500); do
  if ip -6 addr show dev mdns0 scope link | grep -q inet6 &&
     ip -6 addr show dev mdns1 scope link | grep -q inet6; then
    echo ready
    exec cat
  fi
  sleep 0.02
done
echo "the veth pair got no IPv6 link-local address"
`;

export interface PrivateNetwork {
  run(command: string, args: string[], options?: Parameters<typeof startPeer>[2]): Peer;
  // An executable that runs Chromium inside the namespace.
  chromiumPath: string;
  close(): Promise<void>;
}

export async function openPrivateNetwork(): Promise<PrivateNetwork> {
  const holder = startPeer("unshare", ["--net", "--", "/bin/sh", "-c", SETUP]);
  const state = await holder.nextLine("the network namespace");
  if (state !== "ready") throw new Error(state);
  const enter = [`--net=/proc/${holder.child.pid}/ns/net`, "--"];
  mkdirSync(peersBuildDir, { recursive: true });
  const chromiumPath = join(peersBuildDir, `chromium-in-network-${holder.child.pid}`);
  writeFileSync(chromiumPath, `#!/bin/sh\nexec nsenter ${enter.join(" ")} /usr/bin/chromium "$@"\n`, {
    mode: 0o755,
  });
  const peers: Peer[] = [];
  return {
    run(command, args, options) {
      const peer = startPeer("nsenter", [...enter, command, ...args], options);
      peers.push(peer);
      return peer;
    },
    chromiumPath,
    async close() {
      await Promise.all(peers.map((peer) => peer.stop()));
      await holder.stop();
      rmSync(chromiumPath, { force: true });
    },
  };
}

// The discovery tests' DNS-SD responder, told what to announce line by line.
export async function startMdnsResponder(network: PrivateNetwork) {
  const script = join(sourceDir, "components/zq-mdns/tests/mdns_responder.py");
  const peer = network.run("/usr/bin/python3", [script, "all"]);
  if ((await peer.nextLine("the mDNS responder")) !== "ready") throw new Error("responder not ready");
  return {
    async register(instance: string, serviceType: string, port: number, addresses: string[]) {
      peer.child.stdin!.write(["register", instance, serviceType, port, ...addresses].join("\t") + "\n");
      const answer = await peer.nextLine("the mDNS responder");
      if (answer !== "ok") throw new Error(answer);
    },
  };
}

// A session like the harness's, with the program and the browser inside the namespace.
export async function openSessionIn(network: PrivateNetwork): Promise<Session> {
  const workDir = mkdtempSync(join(tmpdir(), "tandrel-ui-"));
  const program = network.run(programPath, ["--serve"], {
    cwd: workDir,
    env: { ...process.env, HOME: workDir },
  });
  const url = await program.nextLine("tandrel-plc", 20_000);
  const browser = await chromium.launch({
    executablePath: network.chromiumPath,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  mkdirSync(screenshotDir, { recursive: true });
  const app = {
    url,
    workDir,
    process: program.child,
    async stop() {
      await program.stop();
      rmSync(workDir, { recursive: true, force: true });
    },
  };
  return {
    app,
    browser,
    page,
    async shot(name) {
      await page.screenshot({ path: join(screenshotDir, `${name}.png`) });
    },
    async close() {
      await browser.close();
      await app.stop();
    },
  };
}
