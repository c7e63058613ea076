import { useEffect, useState } from "react";
import { errorText, invoke } from "../../../bridge";
import type { FileEntry } from "../../../bridge/records";
import { Modal } from "../dialogs/Modal";
import { parentFolder, savePath, visibleEntries } from "./chooserModel";
import { attachChooserHost, type PendingChoice } from "./inPageChooser";

function FolderIcon() {
  return (
    <svg className="icon" width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M1.5 3.5h4l1.2 1.5h5.8v6.5h-11z" fill="none" stroke="currentColor" strokeWidth="1" strokeLinejoin="round" />
    </svg>
  );
}

const actionLabel = { folder: "Open Folder", open: "Open", save: "Save" } as const;

function ChooserDialog({ pending }: { pending: PendingChoice }) {
  const { request } = pending;
  const [folder, setFolder] = useState(request.startFolder);
  const [typedFolder, setTypedFolder] = useState(request.startFolder);
  const [entries, setEntries] = useState<FileEntry[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [selected, setSelected] = useState<FileEntry | null>(null);
  const [name, setName] = useState(pending.initialName);

  useEffect(() => {
    let live = true;
    setEntries(null);
    setFailure(null);
    setSelected(null);
    setTypedFolder(folder);
    invoke("list_project_files", { dir: folder })
      .then((listed) => live && setEntries(visibleEntries(listed, request.mode, request.extensions)))
      .catch((error) => {
        if (!live) return;
        setEntries([]);
        setFailure(errorText(error));
      });
    return () => {
      live = false;
    };
  }, [folder, request]);

  const chosen = (): string | null => {
    if (request.mode === "save") return savePath(folder, name, request.extensions);
    if (request.mode === "folder") return selected?.is_dir ? selected.path : folder;
    return selected && !selected.is_dir ? selected.path : null;
  };

  const pickEntry = (entry: FileEntry) => {
    setSelected(entry);
    if (request.mode === "save" && !entry.is_dir) setName(entry.name);
  };
  const enterOrChoose = (entry: FileEntry) => {
    if (entry.is_dir) setFolder(entry.path);
    else pending.settle(entry.path);
  };
  const confirm = () => {
    const path = chosen();
    if (path !== null) pending.settle(path);
  };

  return (
    <Modal title={request.title} onClose={() => pending.settle(null)} className="file-chooser">
      <div
        onKeyDown={(event) => {
          if (event.key === "Escape") pending.settle(null);
        }}
      >
        <div className="chooser-path-row">
          <button
            type="button"
            className="io-btn"
            title="Up one folder"
            aria-label="Up one folder"
            onClick={() => setFolder(parentFolder(folder))}
          >
            ↑
          </button>
          <input
            className="chooser-path"
            aria-label="Folder path"
            value={typedFolder}
            spellCheck={false}
            onChange={(event) => setTypedFolder(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" && typedFolder.trim() !== "") setFolder(typedFolder.trim());
            }}
          />
        </div>
        <ul className="chooser-list" role="listbox" aria-label="Folder contents">
          {entries === null && <li className="chooser-note">Loading…</li>}
          {failure !== null && <li className="chooser-note chooser-error">{failure}</li>}
          {entries !== null && failure === null && entries.length === 0 && (
            <li className="chooser-note">{request.mode === "folder" ? "No folders here" : "Nothing to choose here"}</li>
          )}
          {entries?.map((entry) => (
            <li
              key={entry.path}
              role="option"
              aria-selected={selected?.path === entry.path}
              className={selected?.path === entry.path ? "file-item active" : "file-item"}
              tabIndex={0}
              onClick={() => pickEntry(entry)}
              onDoubleClick={() => enterOrChoose(entry)}
              onFocus={() => pickEntry(entry)}
              onKeyDown={(event) => {
                if (event.key === "Enter") enterOrChoose(entry);
              }}
            >
              {entry.is_dir ? <FolderIcon /> : <span className="icon" />}
              <span className="file-name">{entry.name}</span>
            </li>
          ))}
        </ul>
        {request.mode === "save" && (
          <input
            className="chooser-name"
            aria-label="File name"
            placeholder="File name"
            value={name}
            spellCheck={false}
            autoFocus
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") confirm();
            }}
          />
        )}
        <div className="dialog-actions">
          <button type="button" className="toolbar-btn" onClick={() => pending.settle(null)}>
            Cancel
          </button>
          <button type="button" className="toolbar-btn primary" disabled={chosen() === null} onClick={confirm}>
            {actionLabel[request.mode]}
          </button>
        </div>
      </div>
    </Modal>
  );
}

// Shows the in-page chooser while a file dialog waits for an answer.
export function FileChooserHost() {
  const [pending, setPending] = useState<PendingChoice | null>(null);
  useEffect(() => {
    attachChooserHost(setPending);
    return () => attachChooserHost(null);
  }, []);
  return pending ? <ChooserDialog key={pending.id} pending={pending} /> : null;
}
