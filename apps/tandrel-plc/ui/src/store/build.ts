import { errorText } from "../bridge";
import { compiledVariablesOf, prepareBuild, withDiagramElement, withFiles } from "./buildSources";
import type { StoreContext } from "./context";
import type { StoreActions } from "./types";

// Translates the active diagram, then compiles the program with the units of the other files.
// Tells the caller whether the compiler answered with success.
export function createBuildActions(ctx: StoreContext): Pick<StoreActions, "compile"> {
  const { set, get, deps } = ctx;
  return {
    compile: async () => {
      const { openFiles, activeFileIndex } = get();
      if (!openFiles[activeFileIndex]) return false;
      const build = prepareBuild(openFiles, activeFileIndex);
      const errors = build.diagnostics.filter((d) => d.severity === "error");
      if (errors.length > 0) {
        set({ diagnostics: errors, compiling: false });
        ctx.log(`Transpile failed: ${errors.length} errors`);
        return false;
      }
      const warnings = build.diagnostics.filter((d) => d.severity === "warning");
      set({ compiling: true });
      try {
        const args = build.extraSources.length > 0
          ? { source: build.source, fileName: build.fileName, extraSources: build.extraSources }
          : { source: build.source, fileName: build.fileName };
        const builtFile = openFiles[build.mainIndex].id;
        const result = await deps.invoke("compile_source", args);
        if (result.success && result.module) ctx.builtFileId = builtFile;
        set({
          compiling: false,
          lastCompileResult: result,
          diagnostics: [...warnings, ...withFiles(result.diagnostics, build).map((d) => withDiagramElement(d, build))],
          compiledVariables: compiledVariablesOf(result),
        });
        ctx.log(result.success
          ? `Compiled successfully (${result.pou_count} POU, ${result.variable_count} vars)`
          : `Compilation failed (${result.diagnostics.length} errors)`);
        return result.success;
      } catch (error) {
        set({ compiling: false });
        ctx.log(`Compile error: ${errorText(error)}`);
        return false;
      }
    },
  };
}
