import { useEffect, useRef, useState, type ReactNode } from "react";
import { useStore } from "../../../store";
import { extensionOf } from "../../../store/buildSources";
import type { EditorProps } from "../../editors/EditorProps";
import { FbdEditor } from "../../editors/fbd/FbdEditor";
import { LdEditor } from "../../editors/ld/LdEditor";
import { SfcEditor } from "../../editors/sfc/SfcEditor";
import { StEditor } from "../../editors/st/StEditor";
import { CloseFileDialog } from "../dialogs/CloseFileDialog";

const diagramEditors: Record<string, (props: EditorProps) => ReactNode> = {
  sfc: SfcEditor,
  ld: LdEditor,
  fbd: FbdEditor,
};

// Changes name their tab, so a late change from an editor that is going away still lands in
// its own file, or nowhere when that tab was closed.
function updateById(fileId: number, content: string) {
  const store = useStore.getState();
  const index = store.openFiles.findIndex((file) => file.id === fileId);
  if (index >= 0) store.updateFileContent(index, content);
}

function Tabs() {
  const files = useStore((s) => s.openFiles);
  const active = useStore((s) => s.activeFileIndex);
  // The tab whose close waits for the user's answer about its unsaved changes.
  const [closing, setClosing] = useState<number | null>(null);
  // The active tab stays in view however it became active (a loaded project, a diagnostic, a
  // search result), also when the strip is wider than the editor.
  const strip = useRef<HTMLDivElement>(null);
  const activeId = files[active]?.id;
  useEffect(() => {
    strip.current?.querySelector(".editor-tab.active")?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeId, files.length]);
  return (
    <>
      {closing !== null && <CloseFileDialog fileId={closing} onClose={() => setClosing(null)} />}
      <div className="editor-tabs" role="tablist" aria-label="Open files" ref={strip}>
        {files.map((file, index) => (
          <div
            key={file.id}
            role="tab"
            aria-selected={index === active}
            className={index === active ? "editor-tab active" : "editor-tab"}
            title={file.path}
            onClick={() => useStore.getState().setActiveFile(index)}
          >
            {file.modified && <span className="dot" />}
            <span>{file.name}</span>
            <button
              type="button"
              className="close-btn"
              aria-label={`Close ${file.name}`}
              onClick={(event) => {
                event.stopPropagation();
                if (file.modified) setClosing(file.id);
                else useStore.getState().closeFile(index);
              }}
            >
              x
            </button>
          </div>
        ))}
      </div>
    </>
  );
}

function ActiveEditor() {
  const file = useStore((s) => s.openFiles[s.activeFileIndex]);
  if (!file) return <div className="placeholder-editor">Open or create a file to start coding</div>;
  const Editor = diagramEditors[extensionOf(file.path)] ?? StEditor;
  return <Editor key={file.id} fileId={file.id} path={file.path} content={file.content} onChange={updateById} />;
}

export function EditorArea() {
  return (
    <div className="editor-area">
      <Tabs />
      <div className="editor-container">
        <ActiveEditor />
      </div>
    </div>
  );
}
