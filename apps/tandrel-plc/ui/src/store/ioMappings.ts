import type { StoreContext } from "./context";
import type { CompiledVariable, IoMappingRow, StoreActions } from "./types";
import { recordUndoStep } from "./undoActions";

// Board pins by variable name (exact case).
export const gpioPins: Readonly<Record<string, number>> = {
  relay0: 0, relay1: 1, relay2: 2, relay3: 3, relay4: 4, relay5: 5,
  buzzer: 6, red: 7, green: 8, blue: 9, led: 0, onboard_led: 0, coil0: 0,
};

// Rows for the compiled variables that are board pins and have no row yet.
export function gpioRowsFor(variables: CompiledVariable[], existing: IoMappingRow[]): IoMappingRow[] {
  const mapped = new Set(existing.map((row) => row.variable));
  const rows: IoMappingRow[] = [];
  for (const { name } of variables) {
    if (mapped.has(name) || !Object.hasOwn(gpioPins, name)) continue;
    const pin = gpioPins[name];
    rows.push({ variable: name, direction: "output", address: String(pin), driver_id: "gpio", protocol_address: `GPIO${pin}` });
    mapped.add(name);
  }
  return rows;
}

export function createIoMappingActions(
  ctx: StoreContext,
): Pick<StoreActions, "addIoMapping" | "updateIoMapping" | "removeIoMapping" | "clearIoMappings" | "autoMapGpio"> {
  const { set, get } = ctx;
  return {
    addIoMapping: (row) => {
      if (get().ioMappings.some((r) => r.variable === row.variable)) return;
      recordUndoStep(ctx);
      set((s) => ({ ioMappings: [...s.ioMappings, row] }));
    },
    updateIoMapping: (index, row) => {
      recordUndoStep(ctx);
      set((s) => ({ ioMappings: s.ioMappings.map((r, i) => (i === index ? row : r)) }));
    },
    removeIoMapping: (index) => {
      recordUndoStep(ctx);
      set((s) => ({ ioMappings: s.ioMappings.filter((_, i) => i !== index) }));
    },
    clearIoMappings: () => {
      recordUndoStep(ctx);
      set({ ioMappings: [] });
    },
    autoMapGpio: () => {
      const rows = gpioRowsFor(get().compiledVariables, get().ioMappings);
      if (rows.length === 0) return;
      recordUndoStep(ctx);
      set((s) => ({ ioMappings: [...s.ioMappings, ...rows] }));
    },
  };
}
