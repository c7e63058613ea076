// What a ladder document may put into the generated program. Every text that is copied into the
// Structured Text must be one whole token (or a member reference) so that a shared file cannot
// smuggle statements in through a name, a type or a pin value.

const identifier = /^[A-Za-z_][A-Za-z0-9_]*$/;
const variableReference = /^[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)?$/;

// Type names: an elementary or user type, or a sized string such as STRING[20].
const typeName = /^[A-Za-z_][A-Za-z0-9_]*(\[[0-9]+\])?$/;

// The literal forms the compiler reads as one token.
const literals: readonly RegExp[] = [
  /^(TRUE|FALSE)$/i,
  // 42, -1_000, 1.5, 2.5E-3
  /^[+-]?[0-9][0-9_]*(\.[0-9][0-9_]*)?([eE][+-]?[0-9]+)?$/,
  // 2#1010, 8#17, 16#FF_FF
  /^(2#[01_]+|8#[0-7_]+|16#[0-9A-Fa-f_]+)$/,
  // INT#5, DWORD#16#FF, REAL#1.5
  /^(SINT|INT|DINT|LINT|USINT|UINT|UDINT|ULINT|BYTE|WORD|DWORD|LWORD|REAL|LREAL)#[+-]?([0-9][0-9_]*(\.[0-9][0-9_]*)?([eE][+-]?[0-9]+)?|(2|8|16)#[0-9A-Fa-f_]+)$/i,
  // T#500MS, TIME#1h2m, D#2024-01-31, TOD#12:00:00, DT#2024-01-31-12:00
  /^(T|TIME|LT|LTIME)#[+-]?[0-9A-Za-z_.]+$/i,
  /^(D|DATE|LD|LDATE)#[0-9-]+$/i,
  /^(TOD|TIME_OF_DAY|LTOD|LTIME_OF_DAY)#[0-9:._]+$/i,
  /^(DT|DATE_AND_TIME|LDT|LDATE_AND_TIME)#[0-9:._-]+$/i,
  // 'text' and "text" on one line; $ escapes the next character
  /^'(\$.|[^'$\n\r])*'$/,
  /^"(\$.|[^"$\n\r])*"$/,
];

export function isIdentifier(text: string): boolean {
  return identifier.test(text);
}

export function isVariableReference(text: string): boolean {
  return variableReference.test(text);
}

export function isTypeName(text: string): boolean {
  return typeName.test(text);
}

export function isLiteral(text: string): boolean {
  return literals.some((form) => form.test(text));
}

// A pin value is inserted into a call as written: a literal or a variable reference, nothing else.
export function isPinValue(text: string): boolean {
  return isLiteral(text) || isVariableReference(text);
}
