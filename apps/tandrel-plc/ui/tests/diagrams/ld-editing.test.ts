import { describe, expect, test } from "vitest";
import {
  addParallelPath,
  addRung,
  contactColumns,
  deleteAtCursor,
  dropElement,
  elementAtColumn,
  insertElement,
  moveCursor,
  setElementName,
  type LdCursor,
  type LdEditorState,
} from "../../src/diagrams/ld/editing";
import { emptyLdProgram } from "../../src/diagrams/ld/model";
import { ladder, path, rung, type ElementSpec } from "./ld-fixtures";

const at = (rungIndex: number, pathIndex: number, colIndex: number): LdCursor => ({ rungIndex, pathIndex, colIndex });
const empty: LdEditorState = { program: emptyLdProgram("P"), cursor: null };
const kinds = (state: LdEditorState, r = 0, p = 0) => state.program.rungs[r].paths[p].elements.map((e) => e.type);
const names = (state: LdEditorState, r = 0, p = 0) => state.program.rungs[r].paths[p].elements.map((e) => e.variable);
const contacts = (n: number): ElementSpec[] => Array.from({ length: n }, (_, i) => ["contact_no", `C${i}`]);

describe("inserting with the function keys", () => {
  test("an empty file: a contact starts rung 1 at C1, a coil then goes to the output column", () => {
    const first = insertElement(empty, "contact_no");
    expect(kinds(first)).toEqual(["contact_no"]);
    expect(first.cursor).toEqual(at(0, 0, 0));
    const second = insertElement(first, "coil");
    expect(kinds(second)).toEqual(["contact_no", "coil"]);
    expect(second.cursor).toEqual(at(0, 0, 4));
  });

  test("an output without a cursor starts a rung with the cursor on the output column", () => {
    const state = insertElement({ program: ladder(rung(path(["coil", "Q"]))), cursor: null }, "fb_block");
    expect(state.program.rungs).toHaveLength(2);
    expect(state.program.rungs[1].paths[0].elements[0]).toMatchObject({ type: "fb_block", blockType: "TON" });
    expect(state.cursor).toEqual(at(1, 0, 4));
  });

  test.each([
    ["C3 of a path with two contacts: the third contact, cursor stays", 2, "contact_nc", ["contact_no", "contact_no", "contact_nc", "coil"], 2],
    ["C1: in front of the others", 0, "contact_re", ["contact_re", "contact_no", "contact_no", "coil"], 0],
    ["the output column: after the last contact", 4, "contact_no", ["contact_no", "contact_no", "contact_no", "coil"], 2],
    ["an output replaces the output", 1, "coil_set", ["contact_no", "contact_no", "coil_set"], 4],
  ])("%s", (_name, column, kind, expected, cursorColumn) => {
    const state = insertElement({ program: ladder(rung(path(["contact_no", "A"], ["contact_no", "B"], ["coil", "Q"]))), cursor: at(0, 0, column) }, kind);
    expect(kinds(state)).toEqual(expected);
    expect(state.cursor).toEqual(at(0, 0, cursorColumn));
  });

  test("a fifth contact widens the rung and the cursor follows the output column", () => {
    const state = insertElement({ program: ladder(rung(path(...contacts(4)))), cursor: at(0, 0, 4) }, "contact_no");
    expect(contactColumns(state.program.rungs[0])).toBe(5);
    const withCoil = insertElement(state, "coil");
    expect(withCoil.cursor).toEqual(at(0, 0, 5));
  });

  test("the path is rewritten as contacts then its first output", () => {
    const state = insertElement({ program: ladder(rung(path(["coil", "Q"], ["contact_no", "A"], ["coil", "R"], ["junk"]))), cursor: at(0, 0, 0) }, "contact_nc");
    expect(kinds(state)).toEqual(["contact_nc", "contact_no", "coil"]);
    expect(names(state)).toEqual([undefined, "A", "Q"]);
  });

  test("a stale cursor changes nothing", () => {
    const before: LdEditorState = { program: ladder(rung(path(["coil", "Q"]))), cursor: at(0, 3, 0) };
    expect(insertElement(before, "contact_no")).toBe(before);
    expect(deleteAtCursor(before)).toBe(before);
    expect(dropElement(before, '{"elementType":"coil"}')).toBe(before);
    expect(addParallelPath({ ...before, cursor: at(5, 0, 0) }).program).toBe(before.program);
  });
});

describe("rungs and paths", () => {
  test("a new rung goes after the cursor's rung, or at the end without a cursor", () => {
    const program = ladder(rung(path(["coil", "A"])), rung(path(["coil", "B"])));
    const after = addRung({ program, cursor: at(0, 0, 3) });
    expect(after.program.rungs.map((r) => r.paths[0].elements.length)).toEqual([1, 0, 1]);
    expect(after.cursor).toEqual(at(1, 0, 0));
    const appended = addRung({ program, cursor: null });
    expect(appended.program.rungs).toHaveLength(3);
    expect(appended.cursor).toEqual(at(2, 0, 0));
  });

  test("a parallel path goes after the cursor's path; without a cursor nothing happens", () => {
    const program = ladder(rung(path(["coil", "A"]), path(["coil", "B"])));
    const state = addParallelPath({ program, cursor: at(0, 0, 2) });
    expect(state.program.rungs[0].paths.map((p) => p.elements.length)).toEqual([1, 0, 1]);
    expect(state.cursor).toEqual(at(0, 1, 0));
    const none: LdEditorState = { program, cursor: null };
    expect(addParallelPath(none)).toBe(none);
  });
});

describe("cursor movement", () => {
  const program = ladder(rung(path(...contacts(2), ["coil", "Q"]), path(...contacts(6), ["coil", "R"])), rung(path(["coil", "S"])));

  test.each([
    ["no cursor: any arrow goes to the first cell", null, "ArrowRight", at(0, 0, 0)],
    ["left from column 0 stays", at(0, 0, 0), "ArrowLeft", at(0, 0, 0)],
    ["left", at(0, 0, 3), "ArrowLeft", at(0, 0, 2)],
    ["right up to the output column of the widest path", at(0, 0, 5), "ArrowRight", at(0, 0, 6)],
    ["right stops at the output column", at(0, 0, 6), "ArrowRight", at(0, 0, 6)],
    ["down within the rung", at(0, 0, 6), "ArrowDown", at(0, 1, 6)],
    ["down into the next rung, limited to its output column", at(0, 1, 6), "ArrowDown", at(1, 0, 4)],
    ["down from the last path of the last rung does nothing", at(1, 0, 2), "ArrowDown", at(1, 0, 2)],
    ["up into the last path of the rung above", at(1, 0, 3), "ArrowUp", at(0, 1, 3)],
    ["up in the first path of the first rung does nothing", at(0, 0, 1), "ArrowUp", at(0, 0, 1)],
  ] as const)("%s", (_name, cursor, key, expected) => {
    expect(moveCursor({ program, cursor }, key).cursor).toEqual(expected);
  });

  test("ArrowUp from R2:P1:C7 lands on the output column C5 of a four-column rung", () => {
    const twoRungs = ladder(rung(path(["contact_no", "A"], ["coil", "Q"])), rung(path(...contacts(6), ["coil", "R"])));
    expect(moveCursor({ program: twoRungs, cursor: at(1, 0, 6) }, "ArrowUp").cursor).toEqual(at(0, 0, 4));
  });

  test("no rungs, no cursor", () => {
    expect(moveCursor(empty, "ArrowDown")).toBe(empty);
  });
});

describe("grid", () => {
  test("a path with six contacts widens its rung; the others show empty cells and their outputs in column 7", () => {
    const wide = rung(path(...contacts(6), ["coil", "Q"]), path(["contact_no", "A"], ["coil", "R"]));
    const columns = contactColumns(wide);
    expect(columns).toBe(6);
    const short = wide.paths[1];
    expect([0, 1, 5, 6, 7].map((c) => elementAtColumn(short, columns, c)?.variable)).toEqual(["A", undefined, undefined, "R", undefined]);
  });
});

describe("deleting", () => {
  test.each([
    ["the output", 4, ["contact_no", "contact_no"]],
    ["a contact", 0, ["contact_no", "coil"]],
    ["an empty contact cell: nothing", 3, ["contact_no", "contact_no", "coil"]],
  ])("%s", (_name, column, expected) => {
    const state = deleteAtCursor({ program: ladder(rung(path(["contact_no", "A"], ["contact_no", "B"], ["coil", "Q"]))), cursor: at(0, 0, column) });
    expect(kinds(state)).toEqual(expected);
    expect(state.cursor).toEqual(at(0, 0, column));
  });

  test("an emptied path leaves its rung; the cursor stays", () => {
    const state = deleteAtCursor({ program: ladder(rung(path(["coil", "A"]), path(["coil", "B"]))), cursor: at(0, 0, 4) });
    expect(state.program.rungs[0].paths.map((p) => p.elements[0].variable)).toEqual(["B"]);
    expect(state.cursor).toEqual(at(0, 0, 4));
  });

  test("an emptied rung goes; the cursor moves to the rung now in its place, or the last", () => {
    const program = ladder(rung(path(["coil", "A"])), rung(path(["coil", "B"])), rung(path(["coil", "C"])));
    const middle = deleteAtCursor({ program, cursor: at(1, 0, 4) });
    expect(middle.program.rungs.map((r) => r.paths[0].elements[0].variable)).toEqual(["A", "C"]);
    expect(middle.cursor).toEqual(at(1, 0, 0));
    expect(deleteAtCursor({ program, cursor: at(2, 0, 4) }).cursor).toEqual(at(1, 0, 0));
  });

  test("deleting the only element leaves an empty program and no cursor", () => {
    const state = deleteAtCursor(insertElement(empty, "contact_no"));
    expect(state).toEqual({ program: emptyLdProgram("P"), cursor: null });
  });
});

describe("dropping from the palette", () => {
  test.each([["missing", undefined], ["no JSON", "{oops"], ["no known kind", '{"elementType":"rail"}'], ["not a record", "42"]])(
    "data %s is ignored",
    (_name, data) => {
      expect(dropElement(empty, data)).toBe(empty);
    },
  );

  test("without a cursor a new rung holds the element, cursor on its first column", () => {
    const state = dropElement(empty, '{"elementType":"fb_block","blockType":"CTU"}');
    expect(state.program.rungs[0].paths[0].elements[0]).toMatchObject({ type: "fb_block", blockType: "CTU" });
    expect(state.cursor).toEqual(at(0, 0, 0));
  });

  test("with a cursor the element goes into its path and the cursor stays", () => {
    const start: LdEditorState = { program: ladder(rung(path(["contact_no", "A"], ["coil", "Q"]))), cursor: at(0, 0, 3) };
    const contact = dropElement(start, '{"elementType":"contact_fe"}');
    expect(kinds(contact)).toEqual(["contact_no", "contact_fe", "coil"]);
    expect(contact.cursor).toEqual(at(0, 0, 3));
    const toggle = dropElement(contact, '{"elementType":"coil_toggle"}');
    expect(kinds(toggle)).toEqual(["contact_no", "contact_fe", "coil_toggle"]);
    expect(toggle.cursor).toEqual(at(0, 0, 3));
  });
});

describe("naming", () => {
  test("typing into a TON element sets its instance name; into a contact its variable", () => {
    const state = insertElement(insertElement(empty, "contact_no"), "fb_block");
    const named = setElementName(state.program, at(0, 0, 4), "delay");
    expect(named.rungs[0].paths[0].elements[1]).toMatchObject({ type: "fb_block", instanceName: "delay" });
    expect(named.rungs[0].paths[0].elements[1].variable).toBeUndefined();
    const contact = setElementName(named, at(0, 0, 0), "Start");
    expect(contact.rungs[0].paths[0].elements[0].variable).toBe("Start");
  });

  test("an empty cell or a cell beyond the output changes nothing; the element keeps its place", () => {
    const program = ladder(rung(path(["coil", "Q"], ["contact_no", "A"])));
    expect(setElementName(program, at(0, 0, 2), "X")).toBe(program);
    expect(setElementName(program, at(0, 0, 5), "X")).toBe(program);
    const renamed = setElementName(program, at(0, 0, 4), "Out");
    expect(renamed.rungs[0].paths[0].elements.map((e) => e.variable)).toEqual(["Out", "A"]);
  });
});
