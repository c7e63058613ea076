// The ladder editor: a palette beside a grid of rungs, edited with the keyboard and the mouse on
// one cursor cell. The state changes are the pure actions of diagrams/ld; this view only routes
// events to them and writes the document back.
import { useCallback, useEffect, useRef, useState } from "react";
import { dropElement, elementAtCursor, ldDragDataType, setElementName, type LdCursor, type LdEditorState } from "../../../diagrams/ld/editing";
import { normalizeLdProgram, serializeLdProgram } from "../../../diagrams/ld/fileForm";
import { ldKeyCommand } from "../../../diagrams/ld/keys";
import { emptyLdProgram } from "../../../diagrams/ld/model";
import { DiagramNotice } from "../diagram/DiagramNotice";
import { fileStem } from "../diagram/diagramText";
import { listenForReveal } from "../diagram/reveal";
import { UnreadableDiagram } from "../diagram/UnreadableDiagram";
import "../diagram/diagram.css";
import type { EditorProps } from "../EditorProps";
import type { LdCellHandlers } from "./LdCell";
import { LdPalette } from "./LdPalette";
import { LdRungView } from "./LdRungView";
import { useWriteBack } from "./useWriteBack";
import "./ld-editor.css";

const writeBackDelayMs = 200;

interface Opened {
  state: LdEditorState;
  // Why the file could not be read; while set, nothing is written back.
  readError: string | null;
}

// What a file holds after the user starts over in it: an empty program named after the file.
const newProgramFor = (path: string) => emptyLdProgram(fileStem(path, ".ld"));

function openedFrom(content: string, path: string): Opened {
  const reading = normalizeLdProgram(content);
  if ("program" in reading) return { state: { program: reading.program, cursor: null }, readError: null };
  return { state: { program: newProgramFor(path), cursor: null }, readError: reading.error };
}

function Header({ state }: { state: LdEditorState }) {
  const { program, cursor } = state;
  const count = program.rungs.length;
  return (
    <div className="ld-header">
      <span className="ld-program-name">{String(program.programName)}</span>
      <span>|</span>
      <span className="ld-rung-count">{`${count} ${count === 1 ? "rung" : "rungs"}`}</span>
      {cursor && (
        <>
          <span>|</span>
          <span className="ld-cursor-pos">{`R${cursor.rungIndex + 1}:P${cursor.pathIndex + 1}:C${cursor.colIndex + 1}`}</span>
        </>
      )}
      <span className="ld-key-hint">F5-NO F6-NC F7-RE F8-Coil F9-Set F10-Reset F11-FB</span>
    </div>
  );
}

export function LdEditor({ fileId, path, content, onChange }: EditorProps) {
  const [opened, setOpened] = useState(() => openedFrom(content, path));
  const [editing, setEditing] = useState(false);
  const [filter, setFilter] = useState("all");
  const grid = useRef<HTMLDivElement>(null);
  const current = useRef(opened);
  current.current = opened;
  const writeBack = useWriteBack(fileId, onChange, writeBackDelayMs);
  const { state, readError } = opened;

  const apply = useCallback(
    (next: LdEditorState) => {
      const before = current.current;
      if (next === before.state) return;
      current.current = { state: next, readError: before.readError };
      setOpened(current.current);
      if (next.program !== before.state.program) writeBack.schedule(() => serializeLdProgram(current.current.state.program));
    },
    [writeBack],
  );

  // A change of the file from outside (undo in the store, a reload) replaces the program when it
  // reads as one; the editor's own write-back comes back here too and is recognised.
  useEffect(() => {
    if (content === writeBack.lastWritten) return;
    const reading = normalizeLdProgram(content);
    const before = current.current;
    if ("program" in reading) {
      current.current = { state: { program: reading.program, cursor: before.state.cursor }, readError: null };
      setOpened(current.current);
    } else if (before.readError !== null) {
      current.current = { ...before, readError: reading.error };
      setOpened(current.current);
    }
  }, [content, writeBack]);

  useEffect(() => {
    grid.current?.focus({ preventScroll: true });
  }, []);

  // A build message about a rung puts the cursor on it and shows the message over the rungs.
  const [notice, setNotice] = useState<string | null>(null);
  useEffect(
    () =>
      listenForReveal(({ element, message }) => {
        const { state: now } = current.current;
        if (!("rung" in element) || element.rung >= now.program.rungs.length) return false;
        apply({ ...now, cursor: { rungIndex: element.rung, pathIndex: 0, colIndex: 0 } });
        setNotice(message);
        grid.current?.querySelector(`[data-rung="${element.rung}"]`)?.scrollIntoView({ block: "nearest" });
        return true;
      }),
    [apply],
  );

  const startOver = () => {
    current.current = { state: { program: newProgramFor(path), cursor: null }, readError: null };
    setOpened(current.current);
    writeBack.schedule(() => serializeLdProgram(current.current.state.program));
    requestAnimationFrame(() => grid.current?.focus());
  };

  const closeName = () => {
    setEditing(false);
    grid.current?.focus();
  };

  const handlersFor = (cursor: LdCursor): LdCellHandlers => ({
    onSelect: () => {
      apply({ ...current.current.state, cursor });
      grid.current?.focus();
    },
    onOpenName: () => {
      apply({ ...current.current.state, cursor });
      setEditing(true);
    },
    onNameInput: (text) => {
      const { state: now } = current.current;
      if (now.cursor) apply({ ...now, program: setElementName(now.program, now.cursor, text) });
    },
    onNameClose: closeName,
  });

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (editing || event.target !== event.currentTarget) return;
    const command = ldKeyCommand(event);
    if (!command) {
      // A shortcut of the page (a build, a save) must see the program as it stands now.
      if (event.ctrlKey || event.metaKey) writeBack.flush();
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (command.kind === "edit") apply(command.apply(current.current.state));
    else if (command.kind === "clearCursor") apply({ ...current.current.state, cursor: null });
    else if (elementAtCursor(current.current.state.program, current.current.state.cursor)) setEditing(true);
  };

  const accepts = (event: React.DragEvent) => event.dataTransfer.types.includes(ldDragDataType);

  if (readError !== null) return <UnreadableDiagram error={readError} text={content} onStartNew={startOver} />;

  return (
    <div
      className="ld-editor"
      onBlur={(event) => {
        // Whatever takes the focus next (the Build button, a tab) works on the file's text, so a
        // pending write is made now rather than after the delay.
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) writeBack.flush();
      }}
    >
      <LdPalette filter={filter} onFilter={setFilter} />
      <div className="ld-main">
        <Header state={state} />
        {notice && <DiagramNotice message={notice} onClose={() => setNotice(null)} />}
        <div className="ld-grid-area">
          <div className="ld-rail left" aria-hidden="true" />
          <div
            ref={grid}
            className="ld-grid"
            tabIndex={0}
            aria-label="Ladder rungs"
            onKeyDown={onKeyDown}
            onDragOver={(event) => {
              if (!accepts(event)) return;
              event.preventDefault();
              event.dataTransfer.dropEffect = "move";
            }}
            onDrop={(event) => {
              if (!accepts(event)) return;
              event.preventDefault();
              apply(dropElement(current.current.state, event.dataTransfer.getData(ldDragDataType)));
              grid.current?.focus();
            }}
          >
            {state.program.rungs.length === 0 ? (
              <div className="ld-empty-program">Empty program — press F5 to add a contact or Ctrl+Enter to add a rung</div>
            ) : (
              <div className="ld-rungs">
                {state.program.rungs.map((rung, rungIndex) => (
                  <LdRungView
                    key={rung.id ?? rungIndex}
                    rung={rung}
                    rungIndex={rungIndex}
                    cursor={state.cursor}
                    editing={editing}
                    handlersFor={handlersFor}
                  />
                ))}
              </div>
            )}
          </div>
          <div className="ld-rail right" aria-hidden="true" />
        </div>
      </div>
    </div>
  );
}
