import { memo, useCallback, useEffect, useRef, useState } from "react";
import { useStore } from "../../store";
import type { WatchEntry } from "../../store/types";
import {
  committedText,
  emptyWatchText,
  isBoolRecord,
  toggledBoolText,
  valueTone,
} from "./WatchTableModel";
import { WATCH_ROW_HEIGHT, useVisibleRows } from "./WatchTableViewport";
import "./run-panels.css";

// Editing follows the row's position: every watch update replaces the list, and the field
// must keep its place and its typed text through them.
interface EditState {
  index: number;
  text: string;
}

export function WatchTable() {
  const records = useStore((s) => s.watchedVariables);
  const executionMode = useStore((s) => s.executionMode);
  const [editing, setEditing] = useState<EditState | null>(null);
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const { start, end } = useVisibleRows(bodyRef, records.length);

  const startEdit = useCallback((index: number, text: string) => setEditing({ index, text }), []);
  const changeEdit = useCallback(
    (index: number, text: string) => setEditing((cur) => (cur && cur.index === index ? { index, text } : cur)),
    [],
  );
  const endEdit = useCallback(
    (index: number) => setEditing((cur) => (cur && cur.index === index ? null : cur)),
    [],
  );

  const rows = [];
  for (let i = start; i < end && i < records.length; i++) {
    const record = records[i];
    rows.push(
      <WatchRow
        key={record.name}
        record={record}
        index={i}
        editText={editing?.index === i ? editing.text : null}
        onStartEdit={startEdit}
        onChangeEdit={changeEdit}
        onEndEdit={endEdit}
      />,
    );
  }

  return (
    <table className="watch-table">
      <colgroup>
        <col />
        <col style={{ width: 64 }} />
        <col style={{ width: "28%" }} />
        <col style={{ width: 44 }} />
      </colgroup>
      <thead>
        <tr>
          <th>Variable</th>
          <th>Type</th>
          <th>Value</th>
          <th />
        </tr>
      </thead>
      <tbody ref={bodyRef}>
        {records.length === 0 ? (
          <tr>
            <td colSpan={4} className="watch-empty">
              {emptyWatchText(executionMode)}
            </td>
          </tr>
        ) : (
          <>
            <Spacer rows={start} />
            {rows}
            <Spacer rows={records.length - Math.max(end, start)} />
          </>
        )}
      </tbody>
    </table>
  );
}

function Spacer({ rows }: { rows: number }) {
  if (rows <= 0) return null;
  return (
    <tr className="watch-spacer" style={{ height: rows * WATCH_ROW_HEIGHT }}>
      <td colSpan={4} />
    </tr>
  );
}

interface WatchRowProps {
  record: WatchEntry;
  index: number;
  editText: string | null;
  onStartEdit(index: number, text: string): void;
  onChangeEdit(index: number, text: string): void;
  onEndEdit(index: number): void;
}

function sameRow(a: WatchRowProps, b: WatchRowProps): boolean {
  return (
    a.index === b.index &&
    a.editText === b.editText &&
    a.record.name === b.record.name &&
    a.record.display_value === b.record.display_value &&
    a.record.type_name === b.record.type_name &&
    a.record.quality === b.record.quality
  );
}

// Each update brings new record objects; a row redraws only when what it shows changed.
const WatchRow = memo(function WatchRow(props: WatchRowProps) {
  const { record, index, editText } = props;
  const store = useStore.getState;
  return (
    <tr className="watch-row">
      <td title={record.name}>{record.name}</td>
      <td className="watch-type" title={record.type_name}>
        {record.type_name}
      </td>
      <td>
        {isBoolRecord(record) ? (
          <button
            className={`watch-toggle${record.display_value === "TRUE" ? " on" : ""}`}
            onClick={() => void store().forceVariable(record.name, toggledBoolText(record.display_value))}
          >
            {record.display_value}
          </button>
        ) : editText !== null ? (
          <WatchEditField {...props} editText={editText} />
        ) : (
          <button
            className={`watch-value ${valueTone(record.quality)}`}
            title="Click to force value"
            onClick={() => props.onStartEdit(index, record.display_value)}
          >
            {record.display_value}
          </button>
        )}
      </td>
      <td className="watch-actions">
        {record.quality === "forced" && (
          <button
            className="watch-unforce"
            title="Unforce"
            onClick={() => void store().unforceVariable(record.name)}
          >
            ↺
          </button>
        )}
        <button
          className="watch-remove"
          aria-label={`Remove ${record.name}`}
          onClick={() => store().removeWatch(index)}
        >
          x
        </button>
      </td>
    </tr>
  );
}, sameRow);

function WatchEditField({ record, index, editText, onChangeEdit, onEndEdit }: WatchRowProps) {
  const inputRef = useRef<HTMLInputElement>(null);
  // Enter, Escape and leaving the field can follow each other (Enter, then the blur as the
  // field goes away); only the first of them acts, so one edit forces once.
  const settled = useRef(false);

  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);

  const commit = async (text: string) => {
    if (settled.current) return;
    settled.current = true;
    const typed = committedText(text);
    if (typed !== null) await useStore.getState().forceVariable(record.name, typed);
    onEndEdit(index);
  };
  const cancel = () => {
    if (settled.current) return;
    settled.current = true;
    onEndEdit(index);
  };

  return (
    <input
      ref={inputRef}
      className="watch-edit-input"
      value={editText ?? ""}
      onChange={(e) => onChangeEdit(index, e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") void commit(e.currentTarget.value);
        else if (e.key === "Escape") cancel();
      }}
      onBlur={(e) => void commit(e.currentTarget.value)}
    />
  );
}
