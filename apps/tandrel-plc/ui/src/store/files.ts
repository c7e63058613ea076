import { errorText } from "../bridge";
import type { DiagramSample } from "../diagrams/translation";
import type { StoreContext } from "./context";
import { makeOpenFile } from "./defaults";
import { baseName, folderOf, joinPath } from "./paths";
import type { OpenFile, StoreActions } from "./types";

type FilesActionName =
  | "openFile" | "closeFile" | "updateFileContent" | "newFile" | "newFbdFile" | "newLdFile"
  | "newSfcFile" | "saveFile" | "openProjectDir" | "refreshProjectFiles" | "loadSampleTemplate"
  | "loadFbdSample" | "loadLdSample" | "loadSfcSample";

function withExtension(name: string, extension: string): string {
  return name.endsWith(extension) ? name : name + extension;
}

// A sample opens under its name without white space; a path separator in a name ("Motor
// Start/Stop") would make the new file's name a folder path, so separators go as well.
function sampleFileName(name: string, extension: string): string {
  return name.replace(/[\s/\\]+/g, "") + extension;
}

export function diagramJson(document: unknown): string {
  return JSON.stringify(document, null, 2);
}

const emptyViewport = { x: 0, y: 0, zoom: 1 };

export function emptyDiagram(extension: ".fbd" | ".ld" | ".sfc", programName: string): unknown {
  switch (extension) {
    case ".fbd":
      return { version: "1.0", programName, declarations: [], nodes: [], edges: [], viewport: emptyViewport };
    case ".ld":
      return { version: "2.0", programName, rungs: [] };
    case ".sfc":
      return { version: "1.0", programName, nodes: [], edges: [], viewport: emptyViewport };
  }
}

export function createFilesActions(ctx: StoreContext): Pick<StoreActions, FilesActionName> {
  const { set, get, deps } = ctx;

  // A file made in the interface lands in the open project folder; with none, its first save
  // asks where it goes instead of writing into the backend's working folder.
  const folderForNewFiles = (): string | null => {
    const { projectDir, projectPath } = get();
    return projectDir ?? (projectPath ? folderOf(projectPath) : null);
  };

  const appendNewFile = (name: string, content: string) => {
    const folder = folderForNewFiles();
    const file = folder
      ? makeOpenFile({ name, path: joinPath(folder, name), content })
      : makeOpenFile({ name, path: name, content, confirmPathOnSave: true });
    appendAndActivate(file);
  };

  const appendAndActivate = (file: OpenFile) =>
    set((s) => ({ openFiles: [...s.openFiles, file], activeFileIndex: s.openFiles.length }));

  const newDiagram = (extension: ".fbd" | ".ld" | ".sfc") => (name: string) => {
    const fileName = withExtension(name, extension);
    const programName = fileName.slice(0, fileName.length - extension.length);
    appendNewFile(fileName, diagramJson(emptyDiagram(extension, programName)));
  };

  const diagramSample = (extension: string) => (sample: DiagramSample) =>
    appendNewFile(sampleFileName(sample.name, extension), diagramJson(sample.program));

  // Asks for the path of a file whose path the user has not confirmed yet.
  const confirmPath = async (file: OpenFile): Promise<string | null> =>
    deps.saveDialog({
      title: file.path.includes("/") ? `Confirm where to save ${file.path}` : `Save ${file.name}`,
      defaultPath: file.path,
    });

  return {
    openFile: async (path) => {
      try {
        const content = await deps.invoke("open_file", { path });
        const index = get().openFiles.findIndex((f) => f.path === path);
        if (index >= 0) set({ activeFileIndex: index });
        else appendAndActivate(makeOpenFile({ name: baseName(path), path, content }));
      } catch (error) {
        ctx.log(`Failed to open ${path}: ${errorText(error)}`);
      }
    },

    closeFile: (index) =>
      set((s) => {
        if (index < 0 || index >= s.openFiles.length) return {};
        const openFiles = s.openFiles.filter((_, i) => i !== index);
        let active = s.activeFileIndex;
        if (active >= openFiles.length) active = Math.max(openFiles.length - 1, 0);
        else if (index < active) active -= 1;
        return { openFiles, activeFileIndex: active };
      }),

    updateFileContent: (index, content) =>
      set((s) => {
        if (index < 0 || index >= s.openFiles.length) return {};
        const openFiles = [...s.openFiles];
        openFiles[index] = { ...openFiles[index], content, modified: true };
        return { openFiles };
      }),

    newFile: async (name, pouType) => {
      try {
        const content = await deps.invoke("new_file", { name, pouType });
        appendNewFile(withExtension(name, ".st"), content);
      } catch (error) {
        ctx.log(`Failed to create file: ${errorText(error)}`);
      }
    },

    newFbdFile: newDiagram(".fbd"),
    newLdFile: newDiagram(".ld"),
    newSfcFile: newDiagram(".sfc"),

    saveFile: async (index) => {
      const file = get().openFiles[index];
      if (!file) return;
      try {
        let path = file.path;
        let name = file.name;
        if (file.confirmPathOnSave) {
          const chosen = await confirmPath(file);
          if (!chosen) return;
          path = chosen;
          name = baseName(chosen) || file.name;
        }
        await deps.invoke("save_file", { path, content: file.content });
        // The tab may have moved or changed while the write was pending: find it by its id.
        set((s) => ({
          openFiles: s.openFiles.map((f) => {
            if (f.id !== file.id) return f;
            const saved: OpenFile = { ...f, name, path, modified: f.content !== file.content };
            delete saved.confirmPathOnSave;
            return saved;
          }),
        }));
        ctx.log(`Saved ${name}`);
      } catch (error) {
        ctx.log(`Failed to save ${file.name}: ${errorText(error)}`);
      }
    },

    openProjectDir: async () => {
      try {
        const path = await deps.openDialog({ directory: true, title: "Open Project Folder" });
        if (!path) return;
        set({ projectDir: path });
        ctx.log(`Opened project: ${path}`);
        await get().refreshProjectFiles();
      } catch (error) {
        ctx.log(`Failed to open folder: ${errorText(error)}`);
      }
    },

    refreshProjectFiles: async () => {
      const dir = get().projectDir;
      if (!dir) return;
      try {
        const projectFiles = await deps.invoke("list_project_files", { dir });
        set({ projectFiles });
      } catch (error) {
        ctx.log(`Failed to list files: ${errorText(error)}`);
      }
    },

    loadSampleTemplate: (sample) => appendNewFile(sampleFileName(sample.name, ".st"), sample.source),
    loadFbdSample: diagramSample(".fbd"),
    loadLdSample: diagramSample(".ld"),
    loadSfcSample: diagramSample(".sfc"),
  };
}
