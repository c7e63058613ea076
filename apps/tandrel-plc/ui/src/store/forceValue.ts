// Turning the text a user typed into the JSON value sent with force_variable.

// The rule used when the variable's type is not known: booleans, then numbers, then the text.
export function forceValueFromText(text: string): unknown {
  const trimmed = text.trim();
  const upper = trimmed.toUpperCase();
  if (upper === "TRUE" || upper === "1") return true;
  if (upper === "FALSE" || upper === "0") return false;
  const number = readNumber(trimmed);
  return number ?? trimmed;
}

// Decimal (sign, fraction, exponent) or an integer with 0x / 0o / 0b; the empty text is 0.
export function readNumber(trimmed: string): number | null {
  if (trimmed === "") return 0;
  const prefixed = /^([+-]?)0([xob])([0-9a-f]+)$/i.exec(trimmed);
  if (prefixed) {
    const radix = { x: 16, o: 8, b: 2 }[prefixed[2].toLowerCase() as "x" | "o" | "b"];
    const digits = prefixed[3];
    const valid = { 16: /^[0-9a-f]+$/i, 8: /^[0-7]+$/, 2: /^[01]+$/ }[radix];
    if (!valid!.test(digits)) return null;
    const value = parseInt(digits, radix);
    return prefixed[1] === "-" ? -value : value;
  }
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

const integerTypes = new Set([
  "SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT", "BYTE", "WORD", "DWORD", "LWORD", "TIME",
]);
const realTypes = new Set(["REAL", "LREAL"]);
const stringTypes = new Set(["STRING", "WSTRING"]);

export type ForceConversion = { ok: true; value: unknown } | { ok: false; error: string };

// Converts by the variable's type as the latest watch record names it; other or unknown types
// fall back to forceValueFromText.
export function forceValueForType(text: string, typeName: string | undefined): ForceConversion {
  const type = (typeName ?? "").trim().toUpperCase();
  const trimmed = text.trim();
  if (type === "BOOL") {
    const upper = trimmed.toUpperCase();
    if (upper === "TRUE" || upper === "1") return { ok: true, value: true };
    if (upper === "FALSE" || upper === "0") return { ok: true, value: false };
    return { ok: false, error: `"${trimmed}" is not a BOOL value (use TRUE, FALSE, 1 or 0)` };
  }
  if (integerTypes.has(type)) {
    const value = trimmed === "" ? null : readNumber(trimmed);
    if (value === null || !Number.isInteger(value)) {
      return { ok: false, error: `"${trimmed}" is not a whole number for ${type}` };
    }
    return { ok: true, value };
  }
  if (realTypes.has(type)) {
    const value = trimmed === "" ? null : readNumber(trimmed);
    if (value === null) return { ok: false, error: `"${trimmed}" is not a number for ${type}` };
    return { ok: true, value };
  }
  if (stringTypes.has(type)) return { ok: true, value: text };
  return { ok: true, value: forceValueFromText(text) };
}
