import { useState } from "react";
import "./shell.css";
import { FileChooserHost } from "./chooser/FileChooser";
import { ConnectionBar } from "./ConnectionBar";
import { ExamplesDialog } from "./dialogs/ExamplesDialog";
import { NewFileDialog } from "./dialogs/NewFileDialog";
import { useShortcuts } from "./keyboard/useShortcuts";
import { BottomPanel } from "./layout/BottomPanel";
import { EditorArea } from "./layout/EditorArea";
import { initialPaneSizes, stepPane, type Pane } from "./layout/paneSizes";
import { ProjectTree } from "./layout/ProjectTree";
import { ResizeHandle } from "./layout/ResizeHandle";
import { RightSidebar } from "./layout/RightSidebar";
import { Toolbar } from "./toolbar/Toolbar";
import { useShellEvents } from "./useShellEvents";

type OpenDialog = "newFile" | "examples" | null;

export function App() {
  const templates = useShellEvents();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [sizes, setSizes] = useState(initialPaneSizes);
  const close = () => setDialog(null);
  const resize = (pane: Pane) => (step: number) => setSizes((current) => stepPane(current, pane, step));

  useShortcuts(dialog !== null, close);

  return (
    <div className="app-layout">
      <Toolbar
        onNewFile={() => setDialog("newFile")}
        onToggleExamples={() => setDialog((open) => (open === "examples" ? null : "examples"))}
      />
      <ConnectionBar />
      {dialog === "newFile" && <NewFileDialog onClose={close} />}
      {dialog === "examples" && <ExamplesDialog templates={templates} onClose={close} />}
      <div className="main-content">
        <aside className="sidebar-left" style={{ width: sizes.left }} aria-label="Project">
          <ProjectTree />
        </aside>
        <ResizeHandle axis="x" label="Resize project tree" onStep={resize("left")} />
        <EditorArea />
        <ResizeHandle axis="x" label="Resize right sidebar" onStep={resize("right")} />
        <RightSidebar width={sizes.right} />
      </div>
      <ResizeHandle axis="y" label="Resize bottom panel" onStep={resize("bottom")} />
      <BottomPanel height={sizes.bottom} />
      <FileChooserHost />
    </div>
  );
}
