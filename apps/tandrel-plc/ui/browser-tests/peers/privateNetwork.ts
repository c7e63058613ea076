// A network namespace of the test's own, set up like the backend's discovery tests do
// (multicast loopback for IPv4, a veth pair for IPv6), so mDNS never leaves it. The program,
// the mDNS responder and Chromium all run inside; Playwright drives Chromium over a pipe.
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openSession, type Session } from "../harness";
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
  // The command prefix that runs a program inside the namespace.
  launcher: string[];
  // An executable that runs Chromium inside the namespace.
  chromiumPath: string;
  close(): Promise<void>;
}

export async function openPrivateNetwork(): Promise<PrivateNetwork> {
  const holder = startPeer("unshare", ["--net", "--", "/bin/sh", "-c", SETUP]);
  const state = await holder.nextLine("the network namespace");
  if (state !== "ready") throw new Error(state);
  const launcher = ["nsenter", `--net=/proc/${holder.child.pid}/ns/net`, "--"];
  mkdirSync(peersBuildDir, { recursive: true });
  const chromiumPath = join(peersBuildDir, `chromium-in-network-${holder.child.pid}`);
  writeFileSync(chromiumPath, `#!/bin/sh\nexec ${launcher.join(" ")} /usr/bin/chromium "$@"\n`, {
    mode: 0o755,
  });
  const peers: Peer[] = [];
  return {
    run(command, args, options) {
      const [enter, ...enterArgs] = launcher;
      const peer = startPeer(enter, [...enterArgs, command, ...args], options);
      peers.push(peer);
      return peer;
    },
    launcher,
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
export function openSessionIn(network: PrivateNetwork): Promise<Session> {
  return openSession({ launcher: network.launcher, chromiumPath: network.chromiumPath });
}
