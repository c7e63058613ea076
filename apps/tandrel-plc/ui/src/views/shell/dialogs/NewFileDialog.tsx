import { useStore } from "../../../store";
import type { StoreState } from "../../../store/types";
import { Modal } from "./Modal";

const choices: { label: string; create(store: StoreState): unknown }[] = [
  { label: "PROGRAM", create: (s) => s.newFile("NewProgram", "program") },
  { label: "FUNCTION", create: (s) => s.newFile("NewFunction", "function") },
  { label: "FUNCTION_BLOCK", create: (s) => s.newFile("NewFB", "function_block") },
  { label: "FBD DIAGRAM", create: (s) => s.newFbdFile("NewFBD") },
  { label: "LADDER DIAGRAM", create: (s) => s.newLdFile("NewLD") },
  { label: "SFC DIAGRAM", create: (s) => s.newSfcFile("NewSFC") },
];

export function NewFileDialog({ onClose }: { onClose(): void }) {
  return (
    <Modal title="New File" onClose={onClose}>
      <div className="dialog-choices">
        {choices.map((choice) => (
          <button
            key={choice.label}
            type="button"
            className="toolbar-btn dialog-choice"
            onClick={() => {
              void choice.create(useStore.getState());
              onClose();
            }}
          >
            {choice.label}
          </button>
        ))}
        <button type="button" className="toolbar-btn dialog-cancel" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Modal>
  );
}
