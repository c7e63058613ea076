// A long but ordinary program: declarations, timers, IF and CASE blocks, comments and strings, so
// every highlighter rule and most of the grammar are exercised on every screen.
export function longProgram(lines: number): string {
  const out = ["PROGRAM Bench", "VAR"];
  const blocks = Math.ceil(lines / 12);
  for (let i = 0; i < blocks; i++) out.push(`    level${i} : REAL := ${i}.5; timer${i} : TON;`);
  out.push("END_VAR");
  for (let i = 0; out.length < lines - 1; i++) {
    out.push(
      `(* section ${i}: fill and drain *)`,
      `timer${i}(IN := level${i} > 10.0, PT := T#5s);`,
      `IF timer${i}.Q AND NOT %IX0.${i % 8} THEN`,
      `    level${i} := level${i} - 1.5e-3 * ${i}; // drain`,
      `ELSIF level${i} <= 0.0 THEN`,
      `    level${i} := LIMIT(0.0, level${i} + 2.0, 100.0);`,
      "END_IF;",
      `CASE ${i % 4} OF`,
      `    0, 1: msg := 'low ''${i}''';`,
      "    ELSE msg := 'high';",
      "END_CASE;",
      "",
    );
  }
  out.length = lines - 1;
  out.push("END_PROGRAM");
  return out.join("\n");
}
