// The page's driver session, wired to the backend and the store on first use, so it starts from
// the configuration a loaded project carries.
import type { StoreApi } from "zustand/vanilla";
import { invoke } from "../../../bridge";
import { useStore } from "../../../store";
import { driverFormOf } from "./driverForm";
import { createDriverSession, type DriverSessionState } from "./driverSession";

let session: StoreApi<DriverSessionState> | null = null;

export function ioDriverSession(): StoreApi<DriverSessionState> {
  if (session) return session;
  // The configuration this session stored itself after connecting, which needs no refill.
  let remembered: ReturnType<typeof useStore.getState>["ioDriver"] = null;
  const created = createDriverSession(
    {
      configure: (config) => invoke("configure_io_driver", { config }),
      disconnect: () => invoke("disconnect_io_driver"),
      testRead: (address) => invoke("io_test_read", { address }),
      testWrite: (address, value) => invoke("io_test_write", { address, value }),
      log: (channel, text) => useStore.getState().addLog(channel, text),
      // Keys the panel does not edit (a tag prefix, a client id) stay as the project had them.
      remember: (config) =>
        useStore.setState((s) => {
          remembered = { ...s.ioDriver, ...config };
          return { ioDriver: remembered };
        }),
    },
    driverFormOf(useStore.getState().ioDriver),
  );
  useStore.subscribe((state, previous) => {
    if (state.ioDriver !== previous.ioDriver && state.ioDriver !== remembered) {
      created.getState().adoptProjectConfig(state.ioDriver);
    }
  });
  session = created;
  return session;
}
