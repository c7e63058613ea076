import { errorFixRequest, testPlanRequest } from "./aiRequests";
import type { StoreContext } from "./context";
import type { StoreActions } from "./types";

export const logLimit = 1000;
export const aiMessageLimit = 101;

export function createLogAndAiActions(
  ctx: StoreContext,
): Pick<StoreActions, "addLog" | "addAiMessage" | "clearAiMessages" | "sendAiErrorFix" | "sendAiTestGeneration"> {
  const { set, get } = ctx;
  const activeFile = () => get().openFiles[get().activeFileIndex];
  return {
    addLog: (direction, message) =>
      set((s) => ({ log: [...s.log.slice(-(logLimit - 1)), { direction, message, timestamp: ctx.deps.now() }] })),
    addAiMessage: (message) => set((s) => ({ aiMessages: [...s.aiMessages.slice(-(aiMessageLimit - 1)), message] })),
    clearAiMessages: () => set({ aiMessages: [] }),
    // The request waits in the AI panel's input, for the user to read and send.
    sendAiErrorFix: (diagnostic) => set({ aiDraft: errorFixRequest(diagnostic, activeFile()), rightPanelTab: "ai" }),
    sendAiTestGeneration: () => set({ aiDraft: testPlanRequest(activeFile()), rightPanelTab: "ai" }),
  };
}
