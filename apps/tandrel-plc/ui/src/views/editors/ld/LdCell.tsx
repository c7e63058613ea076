import { useEffect, useRef } from "react";
import { elementName } from "../../../diagrams/ld/editing";
import { findLdPaletteEntry, isCoil, type LdElement } from "../../../diagrams/ld/model";
import { LdBlockSymbol, LdSymbol } from "./LdSymbol";

export interface LdCellHandlers {
  onSelect(): void;
  onOpenName(): void;
  onNameInput(text: string): void;
  onNameClose(): void;
}

interface LdCellProps extends LdCellHandlers {
  element: LdElement | undefined;
  selected: boolean;
  editing: boolean;
}

function NameField({ element, onNameInput, onNameClose }: { element: LdElement } & Pick<LdCellHandlers, "onNameInput" | "onNameClose">) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return (
    <input
      ref={field}
      className="ld-name-input"
      aria-label="Element name"
      defaultValue={elementName(element)}
      spellCheck={false}
      onChange={(event) => onNameInput(event.target.value)}
      onBlur={onNameClose}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === "Escape") {
          event.preventDefault();
          onNameClose();
        }
      }}
    />
  );
}

export function LdCell({ element, selected, editing, ...handlers }: LdCellProps) {
  const click = (event: React.MouseEvent) => {
    event.stopPropagation();
    handlers.onSelect();
  };
  if (!element) {
    return (
      <div className={`ld-cell ld-empty${selected ? " selected" : ""}`} onClick={click}>
        {selected && <span className="ld-plus">+</span>}
      </div>
    );
  }
  const isBlock = element.type === "fb_block";
  const name = elementName(element) || findLdPaletteEntry(element.type, element.blockType)?.symbol || "—";
  const field = editing && <NameField element={element} onNameInput={handlers.onNameInput} onNameClose={handlers.onNameClose} />;
  return (
    <div
      className={`ld-cell ld-element${isBlock ? " ld-block" : ""}${selected ? " selected" : ""}`}
      data-kind={element.type}
      onClick={click}
      onDoubleClick={(event) => {
        event.stopPropagation();
        handlers.onOpenName();
      }}
    >
      {isBlock ? (
        <>
          <LdBlockSymbol blockType={element.blockType || "TON"} instanceLabel={editing ? undefined : element.instanceName || "instance"} />
          {field && <div className="ld-block-field">{field}</div>}
        </>
      ) : (
        <>
          <LdSymbol kind={element.type} />
          {field || <span className={`ld-name${isCoil(element.type) ? " coil" : ""}`}>{name}</span>}
        </>
      )}
    </div>
  );
}
