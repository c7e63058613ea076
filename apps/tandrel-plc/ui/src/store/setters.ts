import type { StoreContext } from "./context";
import type { StoreActions } from "./types";

type SetterName =
  | "setTheme" | "setActiveFile" | "setBottomTab" | "setRightPanelTab" | "setSearchQuery"
  | "setSearchUseRegex" | "setXrefVariable" | "setAiProvider" | "setAiModel" | "setAiStreaming"
  | "setOllamaEndpoint" | "setAiApiKey" | "setAiDraft" | "setTargetIp" | "setScadaUrl" | "setDebugState"
  | "setCurrentExecutionLine";

// Each sets its one field and nothing else.
export function createSetters({ set }: StoreContext): Pick<StoreActions, SetterName> {
  return {
    setTheme: (theme) => set({ theme }),
    setActiveFile: (activeFileIndex) => set({ activeFileIndex }),
    setBottomTab: (bottomTab) => set({ bottomTab }),
    setRightPanelTab: (rightPanelTab) => set({ rightPanelTab }),
    setSearchQuery: (searchQuery) => set({ searchQuery }),
    setSearchUseRegex: (searchUseRegex) => set({ searchUseRegex }),
    setXrefVariable: (xrefVariable) => set({ xrefVariable }),
    setAiProvider: (aiProvider) => set({ aiProvider }),
    setAiModel: (aiModel) => set({ aiModel }),
    setAiStreaming: (aiStreaming) => set({ aiStreaming }),
    setOllamaEndpoint: (ollamaEndpoint) => set({ ollamaEndpoint }),
    setAiApiKey: (aiApiKey) => set({ aiApiKey }),
    setAiDraft: (aiDraft) => set({ aiDraft }),
    setTargetIp: (targetIp) => set({ targetIp }),
    setScadaUrl: (scadaUrl) => set({ scadaUrl }),
    setDebugState: (debugState) => set({ debugState }),
    setCurrentExecutionLine: (currentExecutionLine) => set({ currentExecutionLine }),
  };
}
