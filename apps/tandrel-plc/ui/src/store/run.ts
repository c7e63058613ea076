import { errorText } from "../bridge";
import type { StoreContext } from "./context";
import { forceValueForType } from "./forceValue";
import type { StoreActions } from "./types";
import { recordUndoStep } from "./undoActions";

type RunActionName =
  | "plcRun" | "plcStop" | "plcStep" | "setScanCycle" | "setMaxCycle" | "addWatch" | "removeWatch"
  | "forceVariable" | "unforceVariable" | "toggleSimulationInput" | "resetSimulationInputs"
  | "addBreakpoint" | "removeBreakpoint";

export function goesRemote(ctx: StoreContext): boolean {
  const { executionMode, targetConnected } = ctx.get();
  return executionMode === "remote" && targetConnected;
}

// The local runtime is rebuilt by every plc_run and plc_step, so it is given the whole list
// again then, and on each change while it exists.
async function sendLocalBreakpoints(ctx: StoreContext, removed?: number): Promise<void> {
  try {
    if (removed !== undefined) await ctx.deps.invoke("clear_breakpoint", { line: removed });
    for (const line of ctx.get().breakpoints) await ctx.deps.invoke("set_breakpoint", { line });
  } catch (error) {
    ctx.log(`Breakpoint update failed: ${errorText(error)}`);
  }
}

function changeBreakpointsWhileRunning(ctx: StoreContext, line: number, added: boolean): void {
  if (goesRemote(ctx)) {
    const command = added ? "set_remote_breakpoint" : "clear_remote_breakpoint";
    const failure = added ? "Remote breakpoint set failed" : "Remote breakpoint clear failed";
    ctx.deps.invoke(command, { line }).catch((error) => ctx.log(`${failure}: ${errorText(error)}`));
  } else if (ctx.localRuntimeExists) {
    void sendLocalBreakpoints(ctx, added ? undefined : line);
  }
}

export function createRunActions(ctx: StoreContext): Pick<StoreActions, RunActionName> {
  const { set, get, deps } = ctx;
  return {
    plcRun: async () => {
      if (goesRemote(ctx)) return get().targetRun();
      const { scanCycleMs, maxCycleMs } = get();
      try {
        await deps.invoke("plc_run", { config: { scan_cycle_ms: scanCycleMs, max_cycle_ms: maxCycleMs } });
        ctx.localRuntimeExists = true;
        set({ runtimeState: "running" });
        await sendLocalBreakpoints(ctx);
      } catch (error) {
        ctx.log(`Runtime error: ${errorText(error)}`);
        set({ runtimeState: "error" });
      }
    },

    plcStop: async () => {
      if (goesRemote(ctx)) return get().targetStop();
      try {
        await deps.invoke("plc_stop");
        set({ runtimeState: "stopped", simulationInputs: {} });
      } catch (error) {
        ctx.log(`Stop error: ${errorText(error)}`);
      }
    },

    plcStep: async () => {
      if (goesRemote(ctx)) return get().targetStep();
      try {
        await deps.invoke("plc_step");
        ctx.localRuntimeExists = true;
        await sendLocalBreakpoints(ctx);
      } catch (error) {
        ctx.log(`Step error: ${errorText(error)}`);
      }
    },

    setScanCycle: (scanCycleMs) => {
      recordUndoStep(ctx);
      set({ scanCycleMs });
    },

    setMaxCycle: (maxCycleMs) => {
      recordUndoStep(ctx);
      set({ maxCycleMs });
    },

    addWatch: (name) => {
      if (get().watchedVariables.some((w) => w.name === name)) return;
      recordUndoStep(ctx);
      set((s) => ({
        watchedVariables: [...s.watchedVariables, { name, value: null, display_value: "-", type_name: "-", quality: "good" }],
      }));
    },

    removeWatch: (index) => {
      recordUndoStep(ctx);
      set((s) => ({ watchedVariables: s.watchedVariables.filter((_, i) => i !== index) }));
    },

    forceVariable: async (name, text) => {
      const record = get().watchedVariables.find((w) => w.name === name);
      const converted = forceValueForType(text, record?.type_name);
      if (!converted.ok) {
        ctx.log(`Force failed: ${converted.error}`);
        return false;
      }
      try {
        await deps.invoke("force_variable", { name, value: converted.value });
        ctx.log(`Forced ${name} := ${text}`);
        return true;
      } catch (error) {
        ctx.log(`Force failed: ${errorText(error)}`);
        return false;
      }
    },

    unforceVariable: async (name) => {
      try {
        await deps.invoke("unforce_variable", { name });
        ctx.log(`Unforced ${name}`);
        return true;
      } catch (error) {
        ctx.log(`Unforce failed: ${errorText(error)}`);
        return false;
      }
    },

    toggleSimulationInput: async (name) => {
      const without = () => set((s) => {
        const simulationInputs = { ...s.simulationInputs };
        delete simulationInputs[name];
        return { simulationInputs };
      });
      const withIt = () => set((s) => ({ simulationInputs: { ...s.simulationInputs, [name]: true } }));
      if (get().simulationInputs[name]) {
        without();
        if (!(await get().unforceVariable(name))) withIt();
      } else {
        withIt();
        if (!(await get().forceVariable(name, "TRUE"))) without();
      }
    },

    resetSimulationInputs: () => {
      for (const name of Object.keys(get().simulationInputs)) void get().unforceVariable(name);
      set({ simulationInputs: {} });
    },

    addBreakpoint: (line) => {
      if (get().breakpoints.includes(line)) return;
      recordUndoStep(ctx);
      set((s) => ({ breakpoints: [...s.breakpoints, line].sort((a, b) => a - b) }));
      changeBreakpointsWhileRunning(ctx, line, true);
    },

    removeBreakpoint: (line) => {
      recordUndoStep(ctx);
      set((s) => ({ breakpoints: s.breakpoints.filter((l) => l !== line) }));
      changeBreakpointsWhileRunning(ctx, line, false);
    },
  };
}
