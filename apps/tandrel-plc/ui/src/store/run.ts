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

// A new runtime of plc_run holds no breakpoints; the one a single scan runs may hold those of
// the runtime it replaced, or of a project since replaced, so it is brought to the list.
async function sendLocalBreakpoints(ctx: StoreContext, held: number[] = []): Promise<void> {
  const wanted = ctx.get().breakpoints;
  try {
    for (const line of held) {
      if (!wanted.includes(line)) await ctx.deps.invoke("clear_breakpoint", { line });
    }
    for (const line of wanted) {
      if (!held.includes(line)) await ctx.deps.invoke("set_breakpoint", { line });
    }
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
    const command = added ? "set_breakpoint" : "clear_breakpoint";
    ctx.deps.invoke(command, { line }).catch((error) => ctx.log(`Breakpoint update failed: ${errorText(error)}`));
  }
}

// The paused line belongs to a paused scan: a run, a stop or a single scan leaves it behind
// (a single scan that pauses names its line again).
function leaveDebugPosition(ctx: StoreContext): void {
  ctx.set({ debugState: "stopped", currentExecutionLine: null });
}

// The runtime that plc_run or plc_step uses runs the last build's program.
function runtimeTakesLastBuild(ctx: StoreContext): void {
  ctx.localRuntimeExists = true;
  ctx.runFileId = ctx.builtFileId;
}

export function createRunActions(ctx: StoreContext): Pick<StoreActions, RunActionName> {
  const { set, get, deps } = ctx;
  return {
    plcRun: async () => {
      if (goesRemote(ctx)) return get().targetRun();
      const { scanCycleMs, maxCycleMs } = get();
      try {
        leaveDebugPosition(ctx);
        await deps.invoke("plc_run", { config: { scan_cycle_ms: scanCycleMs, max_cycle_ms: maxCycleMs } });
        runtimeTakesLastBuild(ctx);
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
        leaveDebugPosition(ctx);
        set({ runtimeState: "stopped", simulationInputs: {} });
      } catch (error) {
        ctx.log(`Stop error: ${errorText(error)}`);
      }
    },

    plcStep: async () => {
      if (goesRemote(ctx)) return get().targetStep();
      try {
        leaveDebugPosition(ctx);
        await deps.invoke("plc_step");
        runtimeTakesLastBuild(ctx);
        await sendLocalBreakpoints(ctx, (await deps.invoke("get_breakpoints")) ?? []);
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
