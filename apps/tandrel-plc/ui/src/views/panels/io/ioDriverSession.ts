// The page's driver session, wired to the backend and the store on first use, so it starts from
// the configuration a loaded project carries.
import type { StoreApi } from "zustand/vanilla";
import { invoke } from "../../../bridge";
import { useStore } from "../../../store";
import { driverFormOf } from "./driverForm";
import { createDriverSession, type DriverSessionState } from "./driverSession";

let session: StoreApi<DriverSessionState> | null = null;

export function ioDriverSession(): StoreApi<DriverSessionState> {
  session ??= createDriverSession(
    {
      configure: (config) => invoke("configure_io_driver", { config }),
      disconnect: () => invoke("disconnect_io_driver"),
      testRead: (address) => invoke("io_test_read", { address }),
      testWrite: (address, value) => invoke("io_test_write", { address, value }),
      log: (channel, text) => useStore.getState().addLog(channel, text),
      // Keys the panel does not edit (a tag prefix, a client id) stay as the project had them.
      remember: (config) => useStore.setState((s) => ({ ioDriver: { ...s.ioDriver, ...config } })),
    },
    driverFormOf(useStore.getState().ioDriver),
  );
  return session;
}
