import { describe, expect, it } from "vitest";
import type { ProjectFile } from "../../src/bridge/records";
import { makeFakeStore } from "./fakeBackend";

describe("project file", () => {
  it("serialises byte for byte, the AI key left out", () => {
    const { state } = makeFakeStore();
    state().setAiApiKey("sk-secret-key");
    state().newFbdFile("Pump");
    state().updateFileContent(0, "PROGRAM Main\nEND_PROGRAM");
    state().addIoMapping({ variable: "relay0", direction: "output", address: "0", driver_id: "gpio", protocol_address: "GPIO0" });
    state().addWatch("counter");
    state().addBreakpoint(2);
    state().setTargetIp("10.0.0.5");
    const text = JSON.stringify(state().serializeProject());
    const pump = JSON.stringify(state().openFiles[1].content);
    expect(text).toBe(
      '{"version":"0.4","files":[{"name":"Main.st","path":"Main.st","content":"PROGRAM Main\\nEND_PROGRAM","is_active":false},' +
        `{"name":"Pump.fbd","path":"Pump.fbd","content":${pump},"is_active":true}],` +
        '"io_config":null,"io_mappings":[{"variable":"relay0","direction":"output","address":"0","driver_id":"gpio","protocol_address":"GPIO0"}],' +
        '"scan_cycle_ms":10,"max_cycle_ms":1000,' +
        '"ai_settings":{"provider":"claude","model":"claude-sonnet-4-6","ollama_endpoint":"localhost:11434"},' +
        '"watch_list":["counter"],"breakpoints":[["Pump.fbd",[2]]],"target_ip":"10.0.0.5","scada_url":"http://localhost:3000",' +
        '"execution_mode":"local","target_kind":"websocket","created_at":"2025-01-31T08:05:09.120Z"}',
    );
    expect(text).not.toContain("sk-secret-key");
    expect(JSON.stringify(state().log)).not.toContain("sk-secret-key");
  });

  it("leaves out an empty target address and writes an empty file name without an active file", () => {
    const { state } = makeFakeStore();
    state().closeFile(0);
    const project = state().serializeProject();
    expect("target_ip" in project).toBe(false);
    expect(project.breakpoints).toEqual([["", []]]);
  });

  it("applies a loaded project with defaults for zero and missing values", async () => {
    const project: ProjectFile = {
      version: "0.4",
      files: [
        { name: "A.st", path: "/work/p/A.st", content: "a" },
        { name: "B.st", path: "/work/p/B.st", content: "b", is_active: true },
      ],
      scan_cycle_ms: 0,
      max_cycle_ms: 250,
      ai_settings: { provider: "", model: "llama3", ollama_endpoint: "" },
      watch_list: ["x"],
      breakpoints: [["Other.st", [5, 9]]],
      target_kind: "grpc",
      created_at: "2025-01-01T00:00:00.000Z",
    };
    const fake = makeFakeStore({ load_project: () => project, compile_source: () => ({ success: true, diagnostics: [], pou_count: 1, variable_count: 1, module: { variable_slots: [["x", {}]] } }) });
    await fake.state().compile();
    fake.state().setAiApiKey("kept-in-memory");
    fake.dialogAnswers.push("/work/p/plant.tandrl");
    await fake.state().loadProject();
    expect(fake.dialogs[0]).toEqual({ kind: "open", options: { title: "Open Project", filters: [{ name: "Tandrel Project", extensions: ["tandrl"] }] } });
    expect(fake.state()).toMatchObject({
      activeFileIndex: 1, scanCycleMs: 10, maxCycleMs: 250, aiProvider: "claude", aiModel: "llama3", ollamaEndpoint: "localhost:11434",
      breakpoints: [5, 9], watchedVariables: [], compiledVariables: [], executionMode: "local", targetKind: "grpc",
      targetIp: "", scadaUrl: "http://localhost:3000", projectPath: "/work/p/plant.tandrl", aiApiKey: "kept-in-memory",
    });
    expect(fake.logText()).toEqual(["Loaded project (2 files, v0.4)"]);
    expect(fake.state().lastCompileResult).not.toBeNull();
  });

  it("saves to the known path, or asks for one", async () => {
    const fake = makeFakeStore();
    await fake.state().saveProject();
    expect(fake.dialogs[0].options.title).toBe("Save Project As");
    expect(fake.callsOf("save_project")).toEqual([]);
    fake.dialogAnswers.push("/tmp/x.tandrl");
    await fake.state().saveProject();
    expect(fake.callsOf("save_project")[0].args.path).toBe("/tmp/x.tandrl");
    expect(fake.state().projectPath).toBe("/tmp/x.tandrl");
    fake.handlers.save_project = () => Promise.reject("Permission denied (os error 13)");
    await fake.state().saveProject();
    expect(fake.logText()).toEqual(["Project saved to /tmp/x.tandrl", "Failed to save project: Permission denied (os error 13)"]);
  });
});

describe("where files are written", () => {
  const loaded: ProjectFile = {
    version: "0.4",
    files: [
      { name: "In.st", path: "/work/p/src/In.st", content: "in", is_active: true },
      { name: "Out.st", path: "/etc/cron.d/Out.st", content: "out" },
      { name: "Sneaky.st", path: "/work/p/../q/Sneaky.st", content: "s" },
    ],
    scan_cycle_ms: 10,
    max_cycle_ms: 1000,
    created_at: "",
  };

  async function loadedStore() {
    const fake = makeFakeStore({ load_project: () => loaded });
    fake.dialogAnswers.push("/work/p/plant.tandrl");
    await fake.state().loadProject();
    return fake;
  }

  it("writes a project file inside the project's folder where it says", async () => {
    const fake = await loadedStore();
    await fake.state().saveFile(0);
    expect(fake.dialogs).toHaveLength(1);
    expect(fake.callsOf("save_file")[0].args).toEqual({ path: "/work/p/src/In.st", content: "in" });
  });

  it.each([1, 2])("asks to confirm the full path of project file %i outside its folder on first save only", async (index) => {
    const fake = await loadedStore();
    const path = loaded.files[index].path;
    await fake.state().saveFile(index);
    expect(fake.callsOf("save_file")).toEqual([]);
    expect(fake.dialogs[1]).toEqual({ kind: "save", options: { title: `Confirm where to save ${path}`, defaultPath: path } });
    fake.dialogAnswers.push(path);
    await fake.state().saveFile(index);
    await fake.state().saveFile(index);
    expect(fake.callsOf("save_file").map((c) => c.args.path)).toEqual([path, path]);
    expect(fake.dialogs).toHaveLength(3);
  });

  it("puts a new file into the open project folder", async () => {
    const fake = makeFakeStore({ new_file: () => "PROGRAM Pump\nEND_PROGRAM", list_project_files: () => [] });
    fake.dialogAnswers.push("/home/u/plant");
    await fake.state().openProjectDir();
    await fake.state().newFile("Pump", "program");
    await fake.state().saveFile(1);
    expect(fake.callsOf("save_file")[0].args.path).toBe("/home/u/plant/Pump.st");
    expect(fake.logText()).toEqual(["Opened project: /home/u/plant", "Saved Pump.st"]);
  });

  it("asks where a new file goes when no folder is open, and takes the chosen name", async () => {
    const fake = makeFakeStore();
    fake.state().newLdFile("Line");
    fake.dialogAnswers.push("/home/u/Line2.ld");
    await fake.state().saveFile(1);
    expect(fake.dialogs[0]).toEqual({ kind: "save", options: { title: "Save Line.ld", defaultPath: "Line.ld" } });
    expect(fake.state().openFiles[1]).toMatchObject({ name: "Line2.ld", path: "/home/u/Line2.ld", modified: false });
  });

  it("keeps a file modified when it changed while the save was pending", async () => {
    const fake = makeFakeStore();
    fake.dialogAnswers.push("/tmp/Main.st");
    fake.state().updateFileContent(0, "v1");
    const saving = fake.state().saveFile(0);
    fake.state().updateFileContent(0, "v2");
    await saving;
    expect(fake.callsOf("save_file")[0].args.content).toBe("v1");
    expect(fake.state().openFiles[0].modified).toBe(true);
  });
});
