import { useStore } from "../../../store";
import { Modal } from "./Modal";

// Closing a tab with unsaved changes asks first. Save closes the tab only once the file is
// written (a save the user cancels in its dialog, or one that fails, keeps the tab).
export function CloseFileDialog({ fileId, onClose }: { fileId: number; onClose(): void }) {
  const file = useStore((s) => s.openFiles.find((f) => f.id === fileId));
  if (!file) return null;
  const indexOfFile = () => useStore.getState().openFiles.findIndex((f) => f.id === fileId);
  const closeTab = () => {
    const index = indexOfFile();
    if (index >= 0) useStore.getState().closeFile(index);
    onClose();
  };
  const save = async () => {
    await useStore.getState().saveFile(indexOfFile());
    const saved = useStore.getState().openFiles.find((f) => f.id === fileId);
    if (saved && !saved.modified) closeTab();
    else onClose();
  };
  return (
    <Modal title={`Save changes to ${file.name}?`} onClose={onClose}>
      <div className="dialog-note">Your changes will be lost if you close the tab without saving.</div>
      <div
        className="dialog-actions"
        onKeyDown={(event) => {
          if (event.key === "Escape") onClose();
        }}
      >
        <button type="button" className="toolbar-btn primary" autoFocus onClick={() => void save()}>
          Save
        </button>
        <button type="button" className="toolbar-btn danger" onClick={closeTab}>
          Don't Save
        </button>
        <button type="button" className="toolbar-btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
