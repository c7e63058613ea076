// Ladder symbols in SVG, in the current text colour. Contacts and coils sit on a 32 by 24 box
// with their leads at mid height; a function block fills its 220 by 48 cell. Text positions are
// baselines.

const leadY = 12;

function Lead({ from, to, y = leadY }: { from: number; to: number; y?: number }) {
  return <line x1={from} y1={y} x2={to} y2={y} strokeWidth={2} />;
}

function Letter({ text, y, size }: { text: string; y: number; size: number }) {
  return (
    <text x={16} y={y} fontSize={size} fontWeight="bold" textAnchor="middle" fill="currentColor" stroke="none">
      {text}
    </text>
  );
}

const contactLetters: Record<string, string> = { contact_re: "P", contact_fe: "N" };
const coilLetters: Record<string, string> = { coil_set: "S", coil_reset: "R", coil_toggle: "T" };

function ContactSymbol({ kind }: { kind: string }) {
  const letter = contactLetters[kind];
  return (
    <>
      <Lead from={0} to={10} />
      <Lead from={22} to={32} />
      <line x1={10} y1={3} x2={10} y2={21} strokeWidth={2.5} />
      <line x1={22} y1={3} x2={22} y2={21} strokeWidth={2.5} />
      {/* A slash, as the palette's "|/|": a bar along the lead would read as a closed wire. */}
      {kind === "contact_nc" && <line x1={10} y1={21} x2={22} y2={3} strokeWidth={2} />}
      {letter && <Letter text={letter} y={9} size={8} />}
    </>
  );
}

function CoilSymbol({ kind }: { kind: string }) {
  const letter = coilLetters[kind];
  return (
    <>
      <Lead from={0} to={8} />
      <Lead from={24} to={32} />
      <circle cx={16} cy={12} r={7} fill="none" strokeWidth={2} />
      {letter && <Letter text={letter} y={15} size={9} />}
    </>
  );
}

export function LdSymbol({ kind }: { kind: string }) {
  return (
    <svg className="ld-symbol" width={32} height={24} viewBox="0 0 32 24" stroke="currentColor" aria-hidden="true">
      {kind.startsWith("contact_") ? <ContactSymbol kind={kind} /> : <CoilSymbol kind={kind} />}
    </svg>
  );
}

// The word under the block type names the instance; until it has a name it says "instance".
export function LdBlockSymbol({ blockType, instanceLabel }: { blockType: string; instanceLabel?: string }) {
  return (
    <svg className="ld-block-symbol" width={220} height={48} viewBox="0 0 220 48" stroke="currentColor" aria-hidden="true">
      <Lead from={0} to={4} y={24} />
      <Lead from={216} to={220} y={24} />
      <rect x={4} y={2} width={212} height={44} rx={3} fill="var(--bg)" strokeWidth={1.5} />
      <text x={110} y={18} fontSize={12} fontWeight="bold" textAnchor="middle" fill="var(--accent)" stroke="none">
        {blockType}
      </text>
      {instanceLabel !== undefined && (
        <text
          className="ld-block-instance"
          x={110}
          y={34}
          fontSize={instanceLabel === "instance" ? 9 : 10}
          textAnchor="middle"
         
          fill={instanceLabel === "instance" ? "var(--text-muted)" : "var(--text)"}
          fontFamily={instanceLabel === "instance" ? undefined : "monospace"}
          stroke="none"
        >
          {instanceLabel}
        </text>
      )}
    </svg>
  );
}
