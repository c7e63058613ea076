// One driver session for the page: the form, the last status and test result and the busy
// flags. It outlives the panel, so a connect started before a tab switch still lands here and a
// second connect cannot start while one runs.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { IoReadResult, IoStatus } from "../../../bridge/records";
import { driverConfigOf, driverFormOf, type DriverConfig, type DriverForm } from "./driverForm";

export interface DriverBackend {
  configure(config: DriverConfig): Promise<IoStatus>;
  disconnect(): Promise<unknown>;
  testRead(address: number): Promise<IoReadResult>;
  testWrite(address: number, value: number): Promise<IoReadResult>;
  log(channel: "system" | "in" | "out", text: string): void;
  // Keeps a configuration that connected, so a saved project records it.
  remember(config: DriverConfig): void;
}

export interface DriverSessionState {
  form: DriverForm;
  connecting: boolean;
  lastStatus: IoStatus | null;
  testAddress: number;
  testValue: number;
  testResult: IoReadResult | null;
  testing: boolean;
  setForm(patch: Partial<DriverForm>): void;
  setTest(patch: Partial<Pick<DriverSessionState, "testAddress" | "testValue">>): void;
  // A project loaded later brings its own configuration; a live connection keeps its form.
  adoptProjectConfig(config: Partial<DriverConfig> | null): void;
  toggleConnection(): Promise<void>;
  testRead(): Promise<void>;
  testWrite(): Promise<void>;
}

export function isConnected(state: Pick<DriverSessionState, "lastStatus">): boolean {
  return state.lastStatus?.connected === true;
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createDriverSession(
  backend: DriverBackend,
  initialForm: DriverForm,
): StoreApi<DriverSessionState> {
  return createStore<DriverSessionState>((set, get) => {
    async function connect() {
      const { form } = get();
      const name = form.protocol.toUpperCase();
      const config = driverConfigOf(form);
      set({ connecting: true });
      try {
        const status = await backend.configure(config);
        set({ lastStatus: status });
        if (status.connected) {
          backend.log("system", `${name} connected to ${form.host}:${form.port}`);
          backend.remember(config);
        } else if (status.error) {
          backend.log("system", `${name} connection failed: ${status.error}`);
        }
      } catch (error) {
        backend.log("system", `${name} error: ${errorText(error)}`);
      } finally {
        set({ connecting: false });
      }
    }

    async function disconnect() {
      const { protocol } = get().form;
      try {
        await backend.disconnect();
        set({
          lastStatus: { connected: false, protocol, host: "", port: 0, unit_id: 0, error: null },
        });
        backend.log("system", `${protocol.toUpperCase()} disconnected`);
      } catch (error) {
        backend.log("system", `Disconnect error: ${errorText(error)}`);
      }
    }

    async function runTest(
      call: () => Promise<IoReadResult>,
      report: (result: IoReadResult) => void,
      failure: string,
    ) {
      if (get().testing) return;
      set({ testing: true });
      try {
        const result = await call();
        set({ testResult: result });
        report(result);
      } catch (error) {
        backend.log("system", `${failure}: ${errorText(error)}`);
      } finally {
        set({ testing: false });
      }
    }

    return {
      form: initialForm,
      connecting: false,
      lastStatus: null,
      testAddress: 0,
      testValue: 0,
      testResult: null,
      testing: false,
      setForm: (patch) => set({ form: { ...get().form, ...patch } }),
      setTest: (patch) => set(patch),
      adoptProjectConfig(config) {
        if (get().connecting || isConnected(get())) return;
        set({ form: driverFormOf(config) });
      },
      async toggleConnection() {
        if (get().connecting) return;
        await (isConnected(get()) ? disconnect() : connect());
      },
      testRead() {
        const address = get().testAddress;
        return runTest(
          () => backend.testRead(address),
          (result) => backend.log("out", `Read addr[${address}] = ${result.value}`),
          "Read test error",
        );
      },
      testWrite() {
        const { testAddress: address, testValue: value } = get();
        return runTest(
          () => backend.testWrite(address, value),
          (result) =>
            result.success
              ? backend.log("in", `Wrote ${value} → addr[${address}]`)
              : backend.log("system", `Write failed: ${result.error}`),
          "Write test error",
        );
      },
    };
  });
}
