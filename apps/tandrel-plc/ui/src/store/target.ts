import { errorText } from "../bridge";
import type { DeployResult } from "../bridge/records";
import { sleep, type StoreContext } from "./context";
import type { StoreActions } from "./types";

type TargetActionName =
  | "setTargetKind" | "setExecutionMode" | "targetConnect" | "targetDisconnect" | "targetDeploy"
  | "targetRun" | "targetStop" | "targetStep" | "connectScada" | "scanTargets";

export const grpcPort = 50051;

export function targetAddress(ctx: StoreContext): string {
  return ctx.get().targetIp.trim();
}

export function grpcAddr(address: string): string {
  return `http://${address}:${grpcPort}`;
}

async function retry<T>(
  attempts: number,
  waitMs: (attempt: number) => number,
  run: () => Promise<T>,
  onRetry: (attempt: number, error: string) => void,
): Promise<{ ok: true; value: T } | { ok: false; error: string }> {
  for (let attempt = 1; ; attempt++) {
    try {
      return { ok: true, value: await run() };
    } catch (error) {
      const text = errorText(error);
      if (attempt >= attempts) return { ok: false, error: text };
      onRetry(attempt, text);
      await sleep(waitMs(attempt));
    }
  }
}

export function createTargetActions(ctx: StoreContext): Pick<StoreActions, TargetActionName> {
  const { set, get, deps } = ctx;
  const grpc = () => get().targetKind === "grpc";

  const deployOnce = async (address: string): Promise<DeployResult> => {
    const ioMappings = get().ioMappings;
    const result = grpc()
      ? await deps.invoke("deploy_via_grpc", { addr: grpcAddr(address), ioMappings })
      : await deps.invoke("deploy_to_target", { ip: address, ioMappings });
    if (!result.success) throw result.message;
    return result;
  };

  return {
    setTargetKind: async (kind) => {
      set({ targetKind: kind });
      try {
        await deps.invoke("set_target_kind", { kind: kind === "grpc" ? "Grpc" : "WebSocket" });
      } catch {
        // The kind is sent again with the next change; nothing for the user to do.
      }
    },

    setExecutionMode: async (mode) => {
      if (mode === "remote" && get().runtimeState === "running") {
        try {
          await deps.invoke("plc_stop");
        } catch {
          // The local run is left to itself; the remote target is what the user wants now.
        }
        set({ runtimeState: "stopped", simulationInputs: {} });
      }
      if (mode === "local" && get().targetConnected) void get().targetStop();
      set({ executionMode: mode });
    },

    targetConnect: async () => {
      const address = targetAddress(ctx);
      if (!address) return;
      ctx.link.userIntent += 1;
      if (grpc()) {
        // The runtime service needs no device link: its address is used by each call, and a
        // successful deploy marks it connected.
        set({ executionMode: "remote" });
        ctx.log(`gRPC target set to ${address}; deploy to connect`);
        return;
      }
      try {
        await deps.invoke("target_connect", { ip: address });
        // The backend reports the end of the current link only, so nothing is owed any more
        // for links closed before this one.
        ctx.link.staleDisconnects = 0;
        ctx.link.address = address;
        set({ targetConnected: true, executionMode: "remote" });
        ctx.log(`Connected to target ${address}`);
      } catch (error) {
        ctx.log(`Connection failed: ${errorText(error)}`);
      }
    },

    targetDisconnect: async () => {
      ctx.link.userIntent += 1;
      if (get().targetConnected && ctx.link.address !== null) ctx.link.staleDisconnects += 1;
      try {
        await deps.invoke("target_disconnect");
        set({ targetConnected: false, executionMode: "local" });
        ctx.log("Disconnected from target");
      } catch (error) {
        ctx.log(`Disconnect failed: ${errorText(error)}`);
      }
    },

    targetDeploy: async () => {
      const address = targetAddress(ctx);
      if (!address) return;
      set({ targetDeploying: true });
      try {
        if (!(await get().compile())) {
          ctx.log("Deploy failed: compilation errors");
          return;
        }
        const outcome = await retry(3, (n) => n * 500, () => deployOnce(address), (n) =>
          ctx.log(`Deploy attempt ${n} failed, retrying...`));
        if (outcome.ok) {
          ctx.log(`Deployed ${outcome.value.byte_count} bytes to ${address}`);
          if (grpc()) set({ targetConnected: true, executionMode: "remote" });
        } else {
          ctx.log(`Deploy failed after 3 attempts: ${outcome.error}`);
        }
      } catch (error) {
        ctx.log(`Deploy error: ${errorText(error)}`);
      } finally {
        set({ targetDeploying: false });
      }
    },

    targetRun: async () => {
      const cycleMs = get().scanCycleMs;
      try {
        if (grpc()) {
          await deps.invoke("grpc_start", { addr: grpcAddr(targetAddress(ctx)), cycleMs });
          ctx.log("Remote runtime started (gRPC)");
        } else {
          await deps.invoke("target_start", { cycleMs });
          ctx.log("Remote runtime started");
        }
      } catch (error) {
        ctx.log(`${grpc() ? "gRPC start failed" : "Start failed"}: ${errorText(error)}`);
      }
    },

    targetStop: async () => {
      const viaGrpc = grpc();
      try {
        if (viaGrpc) await deps.invoke("grpc_stop", { addr: grpcAddr(targetAddress(ctx)) });
        else await deps.invoke("target_stop");
        ctx.log(viaGrpc ? "Remote runtime stopped (gRPC)" : "Remote runtime stopped");
      } catch (error) {
        ctx.log(`${viaGrpc ? "gRPC stop failed" : "Stop failed"}: ${errorText(error)}`);
      }
    },

    targetStep: async () => {
      const viaGrpc = grpc();
      try {
        if (viaGrpc) await deps.invoke("grpc_step", { addr: grpcAddr(targetAddress(ctx)) });
        else await deps.invoke("target_step");
      } catch (error) {
        ctx.log(`${viaGrpc ? "gRPC step failed" : "Step failed"}: ${errorText(error)}`);
      }
    },

    connectScada: async () => {
      const url = get().scadaUrl.trim();
      const address = targetAddress(ctx);
      if (!url || !address || !get().targetConnected) return;
      const registration = {
        scada_url: url,
        device_name: `ESP32-${address}`,
        device_url: `ws://${address}/ws/plc`,
        transport: "websocket",
        interval_ms: 1000,
      };
      const outcome = await retry(3, (n) => n * 1000, () => deps.invoke("register_scada_device", { registration }),
        (n) => ctx.log(`SCADA registration attempt ${n} failed, retrying...`));
      if (outcome.ok) ctx.log(`Registered in SCADA: ${JSON.stringify(outcome.value)}`);
      else ctx.log(`SCADA registration failed after 3 attempts: ${outcome.error}`);
    },

    scanTargets: async () => {
      set({ scanningTargets: true });
      try {
        const discoveredTargets = await deps.invoke("scan_mdns_targets");
        set({ discoveredTargets });
        ctx.log(discoveredTargets.length === 0 ? "No devices found on network" : `Found ${discoveredTargets.length} device(s) on network`);
      } catch (error) {
        set({ discoveredTargets: [] });
        ctx.log(`mDNS scan failed: ${errorText(error)}`);
      } finally {
        set({ scanningTargets: false });
      }
    },
  };
}

// "target-disconnected": the link the store counts as current ended. Links the user closed or
// replaced do not start the automatic reconnect.
export async function onTargetDisconnected(ctx: StoreContext, payload: unknown): Promise<void> {
  const eventAddress = (payload as { ip?: unknown } | null)?.ip;
  if (typeof eventAddress === "string" && ctx.link.address !== null && eventAddress.trim() !== ctx.link.address) return;
  // A link the user closed still ends its remote run, but is not reconnected.
  const closedByUser = ctx.link.staleDisconnects > 0;
  if (closedByUser) ctx.link.staleDisconnects -= 1;
  const wasConnected = ctx.get().targetConnected;
  ctx.set({ targetConnected: false, runtimeState: "stopped" });
  ctx.log("Target device disconnected");
  const address = targetAddress(ctx);
  if (closedByUser || !wasConnected || !address) return;
  const intent = ctx.link.userIntent;
  ctx.log(`Attempting to reconnect to ${address}...`);
  for (let attempt = 1; attempt <= 3; attempt++) {
    await sleep(attempt * 1000);
    if (ctx.link.userIntent !== intent) return;
    try {
      await ctx.deps.invoke("target_connect", { ip: address });
      ctx.link.address = address;
      ctx.set({ targetConnected: true });
      ctx.log(`Reconnected to ${address} (attempt ${attempt})`);
      return;
    } catch {
      ctx.log(`Reconnect attempt ${attempt} failed`);
    }
  }
  ctx.log(`Auto-reconnect to ${address} failed after 3 attempts`);
  ctx.set({ executionMode: "local" });
}
