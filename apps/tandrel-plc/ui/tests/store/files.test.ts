import { describe, expect, it } from "vitest";
import { makeFakeStore } from "./fakeBackend";

const names = (fake: ReturnType<typeof makeFakeStore>) => fake.state().openFiles.map((f) => f.name);

describe("open files", () => {
  it("opens a file once and activates the open tab on a second open", async () => {
    const fake = makeFakeStore({ open_file: ({ path }) => `text of ${path}` });
    await fake.state().openFile("/p/Conv.st");
    fake.state().setActiveFile(0);
    await fake.state().openFile("/p/Conv.st");
    expect(names(fake)).toEqual(["Main.st", "Conv.st"]);
    expect(fake.state().activeFileIndex).toBe(1);
    fake.handlers.open_file = () => Promise.reject("No such file or directory (os error 2)");
    await fake.state().openFile("/p/Gone.st");
    expect(fake.logText()).toEqual(["Failed to open /p/Gone.st: No such file or directory (os error 2)"]);
  });

  it.each([
    // [files, active, closed, expected active]
    [3, 2, 2, 1],
    [3, 2, 0, 1],
    [3, 0, 1, 0],
    [1, 0, 0, 0],
  ])("with %i files, active %i, closing %i leaves active %i", (count, active, closed, expected) => {
    const fake = makeFakeStore();
    for (let i = 1; i < count; i++) fake.state().newSfcFile(`S${i}`);
    fake.state().setActiveFile(active);
    fake.state().closeFile(closed);
    expect(fake.state().openFiles).toHaveLength(count - 1);
    expect(fake.state().activeFileIndex).toBe(expected);
  });

  it("writes content only into the file of the given index", () => {
    const fake = makeFakeStore();
    fake.state().newFbdFile("A");
    fake.state().updateFileContent(0, "changed");
    fake.state().updateFileContent(7, "nowhere");
    expect(fake.state().openFiles.map((f) => f.modified)).toEqual([true, false]);
    expect(fake.state().openFiles[0].content).toBe("changed");
  });

  it("a save clears modified, unless the text changed while it was being written", async () => {
    let finishWrite = () => {};
    const fake = makeFakeStore({ open_file: () => "a" });
    await fake.state().openFile("/p/Conv.st");
    fake.state().updateFileContent(1, "b");
    await fake.state().saveFile(1);
    expect(fake.state().openFiles[1].modified).toBe(false);
    expect(fake.logText().at(-1)).toBe("Saved Conv.st");
    fake.handlers.save_file = () => new Promise<void>((resolve) => (finishWrite = resolve));
    fake.state().updateFileContent(1, "c");
    const saving = fake.state().saveFile(1);
    await Promise.resolve();
    fake.state().updateFileContent(1, "d");
    finishWrite();
    await saving;
    expect(fake.callsOf("save_file").at(-1)!.args).toEqual({ path: "/p/Conv.st", content: "c" });
    // "d" is not on disk yet: the tab must still say so.
    expect(fake.state().openFiles[1]).toMatchObject({ content: "d", modified: true });
  });

  it("names new files with their extension once and writes empty diagrams", async () => {
    const fake = makeFakeStore({ new_file: ({ name, pouType }) => `${pouType} ${name}` });
    await fake.state().newFile("Calc.st", "function");
    fake.state().newFbdFile("Pump");
    fake.state().newLdFile("Line.ld");
    fake.state().newSfcFile("Seq");
    expect(names(fake)).toEqual(["Main.st", "Calc.st", "Pump.fbd", "Line.ld", "Seq.sfc"]);
    expect(fake.callsOf("new_file")[0].args).toEqual({ name: "Calc.st", pouType: "function" });
    const [, , fbd, ld, sfc] = fake.state().openFiles.map((f) => f.content);
    expect(fbd).toBe(JSON.stringify({ version: "1.0", programName: "Pump", declarations: [], nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } }, null, 2));
    expect(JSON.parse(ld)).toEqual({ version: "2.0", programName: "Line", rungs: [] });
    expect(JSON.parse(sfc)).toEqual({ version: "1.0", programName: "Seq", nodes: [], edges: [], viewport: { x: 0, y: 0, zoom: 1 } });
    expect(fake.state().activeFileIndex).toBe(4);
  });

  it("opens samples under their name without whitespace or path separators", () => {
    const fake = makeFakeStore();
    fake.state().loadSampleTemplate({ id: "t", name: "Traffic  Light\tDemo", description: "", category: "", source: "PROGRAM T END_PROGRAM" });
    fake.state().loadLdSample({ name: "Motor Start", description: "", program: { version: "2.0", programName: "MotorStart", rungs: [] } });
    fake.state().loadFbdSample({ name: "Motor Start/Stop", description: "", program: {} });
    fake.state().loadSfcSample({ name: "Fill\\Drain", description: "", program: {} });
    expect(names(fake)).toEqual(["Main.st", "TrafficLightDemo.st", "MotorStart.ld", "MotorStartStop.fbd", "FillDrain.sfc"]);
    expect(fake.state().openFiles[2].content).toBe(JSON.stringify({ version: "2.0", programName: "MotorStart", rungs: [] }, null, 2));
  });

  it("lists the project folder and logs a listing failure", async () => {
    const fake = makeFakeStore({ list_project_files: () => [{ name: "a.st", path: "/p/a.st", is_dir: false }] });
    await fake.state().refreshProjectFiles();
    expect(fake.calls).toEqual([]);
    fake.dialogAnswers.push("/p");
    await fake.state().openProjectDir();
    expect(fake.dialogs[0].options).toEqual({ directory: true, title: "Open Project Folder" });
    expect(fake.state().projectFiles).toHaveLength(1);
    fake.handlers.list_project_files = () => Promise.reject("Permission denied (os error 13)");
    await fake.state().refreshProjectFiles();
    expect(fake.logText().at(-1)).toBe("Failed to list files: Permission denied (os error 13)");
  });
});

describe("GPIO auto-map", () => {
  it("maps the board pin names once and records one undo step", async () => {
    const fake = makeFakeStore({
      compile_source: () => ({ success: true, diagnostics: [], pou_count: 1, variable_count: 3, module: { variable_slots: [["relay0", {}], ["buzzer", {}], ["x", {}]] } }),
    });
    await fake.state().compile();
    fake.state().autoMapGpio();
    expect(fake.state().ioMappings).toEqual([
      { variable: "relay0", direction: "output", address: "0", driver_id: "gpio", protocol_address: "GPIO0" },
      { variable: "buzzer", direction: "output", address: "6", driver_id: "gpio", protocol_address: "GPIO6" },
    ]);
    fake.state().autoMapGpio();
    expect(fake.state().ioMappings).toHaveLength(2);
    fake.state().undo();
    expect(fake.state().ioMappings).toEqual([]);
    expect(fake.state().canUndo).toBe(false);
  });
});

describe("log and AI conversation", () => {
  it("keeps the last 1000 log entries and 101 AI messages", () => {
    const fake = makeFakeStore();
    for (let i = 0; i < 1005; i++) fake.state().addLog("in", `m${i}`);
    expect(fake.state().log).toHaveLength(1000);
    expect(fake.state().log[0]).toEqual({ direction: "in", message: "m5", timestamp: 1738310709120 });
    for (let i = 0; i < 120; i++) fake.state().addAiMessage({ role: "user", content: `q${i}` });
    expect(fake.state().aiMessages).toHaveLength(101);
    expect(fake.state().aiMessages[0].content).toBe("q19");
  });

  it("puts the error-fix request, built around the diagnostic's line, in the AI input and opens the AI tab", () => {
    const fake = makeFakeStore();
    fake.state().updateFileContent(0, "PROGRAM Main\n  x := ;\nEND_PROGRAM");
    fake.state().sendAiErrorFix({ severity: "error", message: "expected expression", line: 2, col: 8, end_line: 2, end_col: 9, source: "parser" });
    expect(fake.state().rightPanelTab).toBe("ai");
    expect(fake.state().aiMessages).toEqual([]);
    expect(fake.state().aiDraft).toEqual(
      [
        "Fix this compile error in my IEC 61131-3 Structured Text program:",
        "",
        "Error: error at line 2:8 — expected expression",
        "",
        "Current code (line 2 highlighted):",
        "```st",
        "1   : PROGRAM Main",
        "2 >>>:   x := ;",
        "3   : END_PROGRAM",
        "```",
        "",
        "Provide the corrected code in a single ```st code block. Explain what was wrong briefly.",
      ].join("\n"),
    );
  });

  it("names the active file in the test-plan request", () => {
    const fake = makeFakeStore();
    fake.state().sendAiTestGeneration();
    const text = fake.state().aiDraft;
    expect(text.split("\n")[0]).toBe('Generate test scenarios for this IEC 61131-3 Structured Text program "Main.st":');
    expect(text.endsWith("Format as a structured test plan.")).toBe(true);
  });
});
