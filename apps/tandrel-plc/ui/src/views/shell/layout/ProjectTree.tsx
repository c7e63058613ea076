import { useStore } from "../../../store";
import { extensionBadge, programEntries } from "./projectTree";

function ModifiedIcon() {
  return (
    <svg className="icon" width="14" height="14" viewBox="0 0 14 14" aria-label="modified">
      <rect x="2" y="2" width="10" height="10" rx="4" fill="var(--accent)" />
    </svg>
  );
}

function DocumentIcon() {
  return (
    <svg className="icon" width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M3 1.5h5.5L11 4v8.5H3z M8.5 1.5V4H11" fill="none" stroke="currentColor" strokeWidth="1" strokeLinejoin="round" />
    </svg>
  );
}

function FolderFiles() {
  const entries = useStore((s) => s.projectFiles);
  const activePath = useStore((s) => s.openFiles[s.activeFileIndex]?.path);
  const shown = programEntries(entries);
  if (shown.length === 0) return <li className="file-item file-item-empty">No program files found</li>;
  return shown.map((entry) => (
    <li
      key={entry.path}
      className={entry.path === activePath ? "file-item active" : "file-item"}
      title={entry.path}
      onClick={() => useStore.getState().openFile(entry.path)}
    >
      <span className="file-badge">{extensionBadge(entry.name)}</span>
      <span className="file-name">{entry.name}</span>
    </li>
  ));
}

function OpenFiles() {
  const files = useStore((s) => s.openFiles);
  const active = useStore((s) => s.activeFileIndex);
  return files.map((file, index) => (
    <li
      key={file.id}
      className={index === active ? "file-item active" : "file-item"}
      title={file.path}
      onClick={() => useStore.getState().setActiveFile(index)}
    >
      {file.modified ? <ModifiedIcon /> : <DocumentIcon />}
      <span className="file-name">{file.name}</span>
    </li>
  ));
}

export function ProjectTree() {
  const projectDir = useStore((s) => s.projectDir);
  return (
    <>
      <div className="sidebar-header">
        <span>Project</span>
        {projectDir !== null && (
          <button type="button" className="text-btn" onClick={() => useStore.getState().refreshProjectFiles()}>
            Refresh
          </button>
        )}
      </div>
      <ul className="file-list" aria-label="Project files">
        {projectDir !== null ? <FolderFiles /> : <OpenFiles />}
      </ul>
    </>
  );
}
