import type { StoreContext } from "./context";
import { findVariableReferences, searchFiles } from "./search";
import type { StoreActions } from "./types";

export function createSearchActions({ set, get }: StoreContext): Pick<StoreActions, "searchAllFiles" | "findReferences"> {
  return {
    searchAllFiles: () => {
      const { openFiles, searchQuery, searchUseRegex } = get();
      set({ searchResults: searchFiles(openFiles, searchQuery, searchUseRegex) });
    },
    findReferences: () => {
      const { openFiles, xrefVariable } = get();
      set({ xrefResults: findVariableReferences(openFiles, xrefVariable) });
    },
  };
}
