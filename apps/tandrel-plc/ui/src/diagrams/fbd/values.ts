// What a diagram file may put into the generated program: an elementary type name, or a literal
// or variable reference bound to a pin. Anything else could smuggle statements into the program.

const elementaryTypes = new Set([
  "BOOL", "BYTE", "WORD", "DWORD", "LWORD",
  "SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT",
  "REAL", "LREAL", "TIME", "STRING", "WSTRING",
]);

export function isElementaryType(text: string): boolean {
  return elementaryTypes.has(text.toUpperCase());
}

const digits = "[0-9][0-9_]*";
const identifier = "[A-Za-z_][A-Za-z0-9_]*";
const pinValuePatterns = [
  /^(TRUE|FALSE)$/i,
  new RegExp(`^[+-]?${digits}$`),
  new RegExp(`^[+-]?${digits}\\.${digits}([eE][+-]?${digits})?$`),
  /^(2|8|16)#[0-9A-Fa-f][0-9A-Fa-f_]*$/,
  new RegExp(`^(${identifier})#[+-]?[0-9A-Fa-f][0-9A-Fa-f_.]*$`),
  /^(T|TIME)#-?([0-9][0-9_]*(\.[0-9]+)?(ms|us|ns|d|h|m|s))+$/i,
  new RegExp(`^${identifier}(\\.${identifier})?$`),
];

// A literal (boolean, integer, real, based, typed or duration) or a variable reference, which
// may name an instance member such as "delay.Q".
export function isPinValue(text: string): boolean {
  const value = text.trim();
  return pinValuePatterns.some((pattern) => pattern.test(value));
}
