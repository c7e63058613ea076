// The Structured Text editor in the real page: typing, completion, the live check against the
// real compiler, go-to-declaration, "editor-goto" and the editing keys.
import { beforeEach, describe, expect, test } from "vitest";
import {
  counterProgram,
  ctrlClickWord,
  cursorLine,
  cursorLines,
  editorContent,
  editorText,
  press,
  sessionPerFile,
  setEditorText,
} from "./st-editor-page";

const session = sessionPerFile();
const page = () => session().page;
const completionLabels = () =>
  page().locator(".cm-tooltip-autocomplete li .cm-completionLabel").allInnerTexts();

describe("typing", () => {
  test("typed text is coloured by the line highlighter", async () => {
    await setEditorText(page(), "");
    // New lines take their indentation from the block they are in.
    await page().keyboard.type("PROGRAM Demo\nVAR\nspeed : REAL := 1.5; (* m/s *)\nEND_VAR\n");
    await page().keyboard.press("Escape");
    await page().keyboard.type("speed := speed * 2; // faster\nEND_PROGRAM");
    await page().keyboard.press("Escape");
    expect(await editorText(page())).toBe(
      "PROGRAM Demo\nVAR\n    speed : REAL := 1.5; (* m/s *)\nEND_VAR\nspeed := speed * 2; // faster\nEND_PROGRAM",
    );
    const spans = async (cls: string) => editorContent(page()).locator(`.${cls}`).allInnerTexts();
    expect(await spans("st-kw")).toEqual(["PROGRAM", "VAR", "END_VAR", "END_PROGRAM"]);
    expect(await spans("st-type")).toEqual(["REAL"]);
    expect(await spans("st-num")).toEqual(["1.5", "2"]);
    expect(await spans("st-cmt")).toEqual(["(* m/s *)", "// faster"]);
    expect(await spans("st-id")).toEqual(["Demo", "speed", "speed"]);
    await session().shot("st-editor-typing");
  });

  test("an opening bracket or quote is closed, and Backspace between them deletes both", async () => {
    await setEditorText(page(), "");
    await page().keyboard.type("x := (");
    expect(await editorText(page())).toBe("x := ()");
    await page().keyboard.type("'a");
    expect(await editorText(page())).toBe("x := ('a')");
    await press(page(), "ArrowRight", "ArrowRight", "ArrowLeft", "Backspace", "Backspace", "Backspace");
    expect(await editorText(page())).toBe("x := ()");
    await page().keyboard.press("Backspace");
    expect(await editorText(page())).toBe("x := ");
  });
});

describe("completion", () => {
  beforeEach(async () => {
    await setEditorText(page(), "");
  });

  test("offers only what starts with the typed word", async () => {
    await page().keyboard.type("ti");
    await expect.poll(completionLabels).toEqual(["TIME"]);
    await page().keyboard.press("Backspace");
    await page().keyboard.type("o");
    // The component ranks exact-case matches first; the keyword, the timers, the overloaded
    // conversions and the timer snippet start with the word.
    await expect
      .poll(async () => (await completionLabels()).sort())
      .toEqual(["TO", "TOF", "TON", "TO_DINT", "TO_REAL", "TO_STRING", "ton"]);
    await session().shot("st-editor-completion");
  });

  test("Enter inserts the label, a snippet its text as it stands", async () => {
    await page().keyboard.type("x : DI");
    await expect.poll(completionLabels).toEqual(["DINT", "DINT_TO_REAL"]);
    await page().waitForTimeout(100); // a list is not accepted in its first moments
    await page().keyboard.press("Enter");
    expect(await editorText(page())).toBe("x : DINT");

    await setEditorText(page(), "");
    await page().keyboard.type("ton");
    await expect.poll(completionLabels).toContain("ton");
    const labels = await completionLabels();
    for (let i = 0; i < labels.indexOf("ton"); i++) await page().keyboard.press("ArrowDown");
    await page().waitForTimeout(100);
    await page().keyboard.press("Enter");
    expect(await editorText(page())).toBe("${timer} : TON;\n${timer}(IN := ${FALSE}, PT := T#${1}s);");
  });

  test("Ctrl-Space with no word opens the whole list; Escape closes it", async () => {
    await page().keyboard.type("x := ");
    await expect.poll(completionLabels).toEqual([]);
    await page().keyboard.press("Control+Space");
    await expect.poll(async () => (await completionLabels()).length).toBeGreaterThan(90);
    await page().keyboard.press("Escape");
    await expect.poll(completionLabels).toEqual([]);
  });
});

describe("live check", () => {
  test("a compile error is underlined, marked in the gutter and explained on hover", async () => {
    await setEditorText(page(), counterProgram.replace("count := count + 1;", "count := missing + 1;"));
    const underline = editorContent(page()).locator(".cm-lintRange-error");
    await underline.first().waitFor({ timeout: 10_000 });
    expect(await underline.first().innerText()).toContain("missing");
    await expect.poll(() => page().locator(".cm-gutter-lint .cm-lint-marker-error").count()).toBe(1);
    await underline.first().hover();
    const tooltip = page().locator(".cm-tooltip-lint");
    await tooltip.waitFor();
    expect(await tooltip.innerText()).toMatch(/missing/);
    await session().shot("st-editor-live-diagnostic");

    // Fixing the text clears it after the next check.
    await setEditorText(page(), counterProgram);
    await expect.poll(() => underline.count(), { timeout: 10_000 }).toBe(0);
  });

  test("one check per pause in typing, none for a blank text, and never in place of the built module", async () => {
    const checks: { source: string; checkOnly?: boolean }[] = [];
    page().on("websocket", (socket) =>
      socket.on("framesent", ({ payload }) => {
        const message = JSON.parse(String(payload));
        if (message.cmd === "compile_source") checks.push(message.args);
      }),
    );
    await page().reload(); // the listener sees the page's new link
    await editorContent(page()).waitFor();
    await expect.poll(() => checks.length).toBe(1); // the check after opening

    await setEditorText(page(), "   \n  ");
    await page().waitForTimeout(1000);
    expect(checks.length).toBe(1);

    await page().keyboard.type("x := 1;", { delay: 20 });
    await expect.poll(() => checks.length).toBe(2);
    await page().waitForTimeout(800);
    expect(checks.map((c) => [c.source, c.checkOnly])[1]).toEqual(["   \n  x := 1;", true]);
  });
});

describe("undo", () => {
  test("Ctrl+Z in one file never brings another file's text", async () => {
    await setEditorText(page(), "main := 1;");
    await page().getByRole("button", { name: "New File" }).click();
    await page().getByRole("button", { name: "PROGRAM", exact: true }).click();
    await expect.poll(() => editorText(page())).toContain("PROGRAM NewProgram");
    const fresh = await editorText(page());
    await editorContent(page()).click();
    await press(page(), "Control+z", "Control+z");
    expect(await editorText(page())).toBe(fresh);

    await page().getByRole("tab", { name: "Main.st" }).click();
    await expect.poll(() => editorText(page())).toBe("main := 1;");
    await editorContent(page()).click();
    await press(page(), "Control+z");
    expect(await editorText(page())).not.toContain("NewProgram");
    await page().getByRole("button", { name: "Close NewProgram.st" }).click();
  });
});

describe("navigation", () => {
  test("Ctrl-click on a variable moves to its declaration line; on TON or an undeclared name nothing moves", async () => {
    await setEditorText(
      page(),
      [
        "(* TON: the timer below *)",
        "PROGRAM Main",
        "VAR",
        "    delay : TON;",
        "    x : INT;",
        "END_VAR",
        "delay(IN := TRUE, PT := x);",
        "y := 1;",
        "END_PROGRAM",
      ].join("\n"),
    );
    await ctrlClickWord(page(), 7, "x");
    await expect.poll(() => cursorLine(page())).toBe(5);
    await ctrlClickWord(page(), 7, "delay");
    await expect.poll(() => cursorLine(page())).toBe(4);
    // Left to the editor: Ctrl-click adds a cursor there, and none lands on the comment.
    await ctrlClickWord(page(), 4, "TON");
    await expect.poll(() => cursorLines(page())).toEqual([4]);
    await ctrlClickWord(page(), 2, "Main");
    expect(await cursorLines(page())).toEqual([4]);
  });

  test('"editor-goto" moves the cursor to a line and focuses the editor', async () => {
    await setEditorText(page(), counterProgram);
    await page().locator("body").click({ position: { x: 5, y: 5 } });
    await page().evaluate(() => window.dispatchEvent(new CustomEvent("editor-goto", { detail: { line: 9 } })));
    await expect.poll(() => cursorLine(page())).toBe(9);
    expect(await page().evaluate(() => document.activeElement?.classList.contains("cm-content"))).toBe(true);
    await page().evaluate(() => window.dispatchEvent(new CustomEvent("editor-goto", { detail: { line: 400 } })));
    await expect.poll(() => cursorLine(page())).toBe(12);
  });
});

// Shifted letters are pressed as capitals, as a real keyboard reports them.
describe("keyboard shortcuts", () => {
  test("comments, indenting, undo and redo", async () => {
    await setEditorText(page(), "a := 1;\nb := 2;");
    await page().keyboard.press("Control+/");
    expect(await editorText(page())).toBe("a := 1;\n// b := 2;");
    await press(page(), "Control+/", "Shift+Home", "Shift+Alt+A");
    expect(await editorText(page())).toBe("a := 1;\n(* b := 2; *)");
    await page().keyboard.press("Control+z");
    expect(await editorText(page())).toBe("a := 1;\nb := 2;");
    await page().keyboard.press("Control+Shift+Z");
    expect(await editorText(page())).toBe("a := 1;\n(* b := 2; *)");
    await press(page(), "Control+z", "Control+]");
    expect(await editorText(page())).toBe("a := 1;\n    b := 2;");
    await press(page(), "Control+[", "Tab");
    expect(await editorText(page())).toBe("a := 1;\n    b := 2;");
    await page().keyboard.press("Shift+Tab");
    expect(await editorText(page())).toBe("a := 1;\nb := 2;");
  });

  test("search, select next occurrence, diagnostics panel", async () => {
    await setEditorText(page(), counterProgram);
    await page().keyboard.press("Control+f");
    const search = page().locator(".cm-search");
    await search.waitFor();
    await page().keyboard.type("count");
    await page().keyboard.press("Enter");
    await expect.poll(() => cursorLine(page())).toBe(3);
    await page().keyboard.press("Escape");
    await expect.poll(() => search.count()).toBe(0);

    await press(page(), "Control+d", "Control+d");
    await page().keyboard.type("n");
    const lines = (await editorText(page())).split("\n");
    expect([lines[2], lines[6]]).toEqual(["    n : INT := 0;", "n := n + 1;"]);

    await page().keyboard.press("Control+Shift+M");
    await page().locator(".cm-panel-lint").waitFor();
    await session().shot("st-editor-panels");
  });
});
