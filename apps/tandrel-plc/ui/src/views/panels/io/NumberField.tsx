// A number field that lets its text be edited freely (emptied, signed, half typed) while the
// owner stores the converted number; the field shows that number again once it loses focus.
import { useState, type CSSProperties } from "react";

interface NumberFieldProps {
  value: number;
  onText(text: string): void;
  min?: number;
  max?: number;
  placeholder?: string;
  disabled?: boolean;
  style?: CSSProperties;
  ariaLabel?: string;
}

export function NumberField({ value, onText, ariaLabel, ...rest }: NumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      type="number"
      className="scan-cycle-input io-field"
      aria-label={ariaLabel}
      value={draft ?? String(value)}
      onChange={(event) => {
        setDraft(event.target.value);
        onText(event.target.value);
      }}
      onBlur={() => setDraft(null)}
      {...rest}
    />
  );
}
