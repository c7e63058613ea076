import { errorText } from "../bridge";
import type { ProjectFile } from "../bridge/records";
import type { StoreContext } from "./context";
import { projectFields, serializeProjectFields } from "./projectFormat";
import type { StoreActions } from "./types";

const projectFilter = { name: "Tandrel Project", extensions: ["tandrl"] };

export function createProjectActions(
  ctx: StoreContext,
): Pick<StoreActions, "serializeProject" | "deserializeProject" | "saveProject" | "saveProjectAs" | "loadProject"> {
  const { set, get, deps } = ctx;

  const apply = (project: ProjectFile, path: string | null) => {
    set(projectFields(project, path));
    ctx.log(`Loaded project (${(project.files ?? []).length} files, v${project.version})`);
  };

  const writeProject = async (path: string) => {
    await deps.invoke("save_project", { path, project: get().serializeProject() });
  };

  return {
    serializeProject: () => serializeProjectFields(get(), deps.now()),

    deserializeProject: (project) => apply(project, get().projectPath),

    saveProject: async () => {
      const path = get().projectPath;
      if (!path) return get().saveProjectAs();
      try {
        await writeProject(path);
        ctx.log(`Project saved to ${path}`);
      } catch (error) {
        ctx.log(`Failed to save project: ${errorText(error)}`);
      }
    },

    saveProjectAs: async () => {
      try {
        const path = await deps.saveDialog({ title: "Save Project As", filters: [projectFilter] });
        if (!path) return;
        await writeProject(path);
        set({ projectPath: path });
        ctx.log(`Project saved to ${path}`);
      } catch (error) {
        ctx.log(`Failed to save project: ${errorText(error)}`);
      }
    },

    loadProject: async () => {
      try {
        const path = await deps.openDialog({ title: "Open Project", filters: [projectFilter] });
        if (!path) return;
        const project = await deps.invoke("load_project", { path });
        apply(project, path);
        set({ projectPath: path });
      } catch (error) {
        ctx.log(`Failed to load project: ${errorText(error)}`);
      }
    },
  };
}
