// The fixed word lists of the Structured Text editor. Each list is its own table: the highlighter,
// completion and go-to-declaration lists overlap but differ on purpose.

export const highlighterKeywords: ReadonlySet<string> = new Set([
  "PROGRAM", "END_PROGRAM", "FUNCTION", "END_FUNCTION", "FUNCTION_BLOCK", "END_FUNCTION_BLOCK",
  "TYPE", "END_TYPE", "STRUCT", "END_STRUCT", "VAR_INPUT", "VAR_OUTPUT", "VAR_IN_OUT", "VAR_TEMP",
  "VAR_GLOBAL", "VAR_EXTERNAL", "VAR", "END_VAR", "IF", "THEN", "ELSIF", "ELSE", "END_IF", "CASE",
  "END_CASE", "FOR", "TO", "BY", "DO", "END_FOR", "WHILE", "END_WHILE", "REPEAT", "UNTIL",
  "END_REPEAT", "EXIT", "RETURN", "CONTINUE", "AND", "OR", "XOR", "NOT", "MOD",
]);

export const highlighterTypes: ReadonlySet<string> = new Set([
  "ARRAY", "OF", "STRING", "BOOL", "INT", "DINT", "REAL", "LREAL", "BYTE", "WORD", "DWORD", "TIME",
  "DATE", "TOD", "DT",
]);

export const highlighterAtoms: ReadonlySet<string> = new Set(["TRUE", "FALSE"]);

export const completionKeywords: readonly string[] = [
  "PROGRAM", "END_PROGRAM", "FUNCTION", "END_FUNCTION", "FUNCTION_BLOCK", "END_FUNCTION_BLOCK",
  "VAR", "VAR_INPUT", "VAR_OUTPUT", "VAR_IN_OUT", "VAR_TEMP", "VAR_GLOBAL", "END_VAR", "TYPE",
  "END_TYPE", "IF", "THEN", "ELSIF", "ELSE", "END_IF", "CASE", "OF", "END_CASE", "FOR", "TO", "BY",
  "DO", "END_FOR", "WHILE", "END_WHILE", "REPEAT", "UNTIL", "END_REPEAT", "EXIT", "RETURN",
  "CONTINUE", "AND", "OR", "XOR", "NOT", "MOD", "TRUE", "FALSE",
];

export const completionTypes: readonly string[] = [
  "BOOL", "INT", "DINT", "LINT", "REAL", "LREAL", "TIME", "STRING", "BYTE", "WORD", "DWORD",
];

export interface StandardFunction {
  label: string;
  detail: string;
  info: string;
}

export const standardFunctions: readonly StandardFunction[] = [
  { label: "TON", detail: "Timer On Delay", info: "TON(IN := BOOL, PT := TIME) -> Q, ET" },
  { label: "TOF", detail: "Timer Off Delay", info: "TOF(IN := BOOL, PT := TIME) -> Q, ET" },
  { label: "TP", detail: "Pulse Timer", info: "TP(IN := BOOL, PT := TIME) -> Q, ET" },
  { label: "CTU", detail: "Count Up", info: "CTU(CU := BOOL, R := BOOL, PV := INT) -> Q, CV" },
  { label: "CTD", detail: "Count Down", info: "CTD(CD := BOOL, LD := BOOL, PV := INT) -> Q, CV" },
  { label: "R_TRIG", detail: "Rising Edge", info: "R_TRIG(CLK := BOOL) -> Q" },
  { label: "F_TRIG", detail: "Falling Edge", info: "F_TRIG(CLK := BOOL) -> Q" },
  { label: "ABS", detail: "Absolute value", info: "ABS(x) -> numeric" },
  { label: "SQRT", detail: "Square root", info: "SQRT(x) -> REAL" },
  { label: "LN", detail: "Natural logarithm", info: "LN(x) -> REAL" },
  { label: "LOG", detail: "Log base 10", info: "LOG(x) -> REAL" },
  { label: "EXP", detail: "Exponential e^x", info: "EXP(x) -> REAL" },
  { label: "SIN", detail: "Sine", info: "SIN(x) -> REAL (radians)" },
  { label: "COS", detail: "Cosine", info: "COS(x) -> REAL (radians)" },
  { label: "TAN", detail: "Tangent", info: "TAN(x) -> REAL (radians)" },
  { label: "ASIN", detail: "Arc sine", info: "ASIN(x) -> REAL" },
  { label: "ACOS", detail: "Arc cosine", info: "ACOS(x) -> REAL" },
  { label: "ATAN", detail: "Arc tangent", info: "ATAN(x) -> REAL" },
  { label: "TRUNC", detail: "Truncate to integer", info: "TRUNC(x) -> DINT" },
  { label: "FLOOR", detail: "Floor to integer", info: "FLOOR(x) -> DINT" },
  { label: "CEIL", detail: "Ceiling to integer", info: "CEIL(x) -> DINT" },
  { label: "EXPT", detail: "Power (x^y)", info: "EXPT(x, y) -> REAL" },
  { label: "LEN", detail: "String length", info: "LEN(s) -> DINT" },
  { label: "LEFT", detail: "Left substring", info: "LEFT(s, n) -> STRING" },
  { label: "RIGHT", detail: "Right substring", info: "RIGHT(s, n) -> STRING" },
  { label: "MID", detail: "Middle substring", info: "MID(s, pos, n) -> STRING" },
  { label: "CONCAT", detail: "String concatenation", info: "CONCAT(a, b, ...) -> STRING" },
  { label: "INSERT", detail: "Insert string", info: "INSERT(s, ins, pos) -> STRING" },
  { label: "DELETE", detail: "Delete substring", info: "DELETE(s, pos, n) -> STRING" },
  { label: "REPLACE", detail: "Replace substring", info: "REPLACE(s, rep, pos, n) -> STRING" },
  { label: "FIND", detail: "Find substring", info: "FIND(s, needle) -> DINT (1-based)" },
  { label: "INT_TO_REAL", detail: "INT to REAL", info: "INT_TO_REAL(x) -> REAL" },
  { label: "REAL_TO_INT", detail: "REAL to INT, rounded", info: "REAL_TO_INT(x) -> DINT" },
  { label: "DINT_TO_REAL", detail: "DINT to REAL", info: "DINT_TO_REAL(x) -> REAL" },
  { label: "REAL_TO_DINT", detail: "REAL to DINT, rounded", info: "REAL_TO_DINT(x) -> DINT" },
  { label: "TO_REAL", detail: "To REAL", info: "TO_REAL(x) -> REAL (also TO_INT, TO_DINT, ...)" },
  { label: "TO_DINT", detail: "To DINT", info: "TO_DINT(x) -> DINT (a REAL is rounded)" },
  { label: "TO_STRING", detail: "To STRING", info: "TO_STRING(x) -> STRING" },
  { label: "TRUNC_DINT", detail: "Truncate to DINT", info: "TRUNC_DINT(x) -> DINT" },
  { label: "BOOL_TO_INT", detail: "BOOL to INT", info: "BOOL_TO_INT(b) -> DINT" },
  { label: "INT_TO_BOOL", detail: "INT to BOOL", info: "INT_TO_BOOL(x) -> BOOL" },
  { label: "MAX", detail: "Maximum", info: "MAX(a, b, ...) -> REAL" },
  { label: "MIN", detail: "Minimum", info: "MIN(a, b, ...) -> REAL" },
  { label: "LIMIT", detail: "Limit value", info: "LIMIT(min, val, max) -> numeric" },
  { label: "SEL", detail: "Select (binary)", info: "SEL(g, in0, in1) -> any" },
  { label: "MUX", detail: "Multiplexer", info: "MUX(k, in0, in1, ...) -> any" },
  { label: "MOVE", detail: "Move/assign", info: "MOVE(in) -> any" },
];

export interface Snippet {
  label: string;
  detail: string;
  text: string;
}

function snippet(label: string, detail: string, ...lines: string[]): Snippet {
  return { label, detail, text: lines.join("\n") };
}

// Placeholders such as "${Name}" are inserted as they stand, for the user to overwrite.
export const snippets: readonly Snippet[] = [
  snippet("program", "PROGRAM template",
    "PROGRAM ${Name}", "VAR", "    ", "END_VAR", "", "    ", "END_PROGRAM"),
  snippet("function", "FUNCTION template",
    "FUNCTION ${Name} : ${INT}", "VAR_INPUT", "    ", "END_VAR", "", "    ", "END_FUNCTION"),
  snippet("function_block", "FUNCTION_BLOCK template",
    "FUNCTION_BLOCK ${Name}", "VAR_INPUT", "    ", "END_VAR", "", "    ", "END_FUNCTION_BLOCK"),
  snippet("if", "IF statement", "IF ${condition} THEN", "    ", "END_IF;"),
  snippet("if_else", "IF-ELSE statement", "IF ${condition} THEN", "    ", "ELSE", "    ", "END_IF;"),
  snippet("for", "FOR loop", "FOR ${i} := ${1} TO ${10} BY ${1} DO", "    ", "END_FOR;"),
  snippet("while", "WHILE loop", "WHILE ${condition} DO", "    ", "END_WHILE;"),
  snippet("case", "CASE statement",
    "CASE ${selector} OF", "    ${1}: ", "    ELSE", "    ", "END_CASE;"),
  snippet("ton", "TON timer instance",
    "${timer} : TON;", "${timer}(IN := ${FALSE}, PT := T#${1}s);"),
];

// Cmd-click on one of these is left to the editor: they name no user declaration.
export const neverDeclarations: ReadonlySet<string> = new Set([
  "PROGRAM", "END_PROGRAM", "FUNCTION", "END_FUNCTION", "FUNCTION_BLOCK", "END_FUNCTION_BLOCK",
  "VAR", "VAR_INPUT", "VAR_OUTPUT", "VAR_IN_OUT", "END_VAR", "IF", "THEN", "ELSIF", "ELSE",
  "END_IF", "CASE", "OF", "END_CASE", "FOR", "TO", "BY", "DO", "END_FOR", "WHILE", "REPEAT",
  "UNTIL", "END_WHILE", "END_REPEAT", "RETURN", "EXIT", "CONTINUE", "NOT", "AND", "OR", "XOR",
  "MOD", "TRUE", "FALSE", "TON", "TOF", "TP", "CTU", "CTD", "CTUD", "R_TRIG", "F_TRIG", "INT",
  "DINT", "REAL", "BOOL", "BYTE", "WORD", "DWORD", "TIME", "STRING",
]);
