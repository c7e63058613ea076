// Turning the open files into what compile_source takes: diagram files are translated to
// Structured Text here, every other file goes in as it stands.
import type { CompileResult, Diagnostic } from "../bridge/records";
import { translateFbd } from "../diagrams/fbd/translate";
import { translateLd } from "../diagrams/ld/translate";
import { translateSfc } from "../diagrams/sfc/translate";
import type { DiagramElement, TranslationDiagnostic, TranslationResult } from "../diagrams/translation";
import type { CompiledVariable, OpenFile, StoreDiagnostic } from "./types";

interface DiagramKind {
  label: string;
  translate(document: Record<string, unknown>): TranslationResult;
}

const diagramKinds: Record<string, DiagramKind> = {
  fbd: { label: "FBD", translate: translateFbd },
  ld: { label: "LD", translate: translateLd },
  sfc: { label: "SFC", translate: translateSfc },
};

export interface PreparedSource {
  fileName: string;
  source: string;
  diagnostics: StoreDiagnostic[];
  // For a diagram: the element each line of `source` was written for.
  lineElements?: (DiagramElement | undefined)[];
}

export interface PreparedBuild {
  // The open file whose program is built.
  mainIndex: number;
  source: string;
  fileName: string;
  extraSources: [string, string][];
  diagnostics: StoreDiagnostic[];
  lineElements?: (DiagramElement | undefined)[];
  paths: Record<string, string>;
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

export function isDiagramFile(name: string): boolean {
  return extensionOf(name) in diagramKinds;
}

function translationDiagnostic(severity: string, message: string, extension: string, element?: DiagramElement): StoreDiagnostic {
  const diagnostic = { severity, message, line: 0, col: 0, end_line: 0, end_col: 0, source: `${extension}-transpiler` };
  return element ? { ...diagnostic, element } : diagnostic;
}

export function prepareSource(file: OpenFile): PreparedSource {
  const extension = extensionOf(file.name);
  const kind = diagramKinds[extension];
  if (!kind) return { fileName: file.name, source: file.content, diagnostics: [] };
  const failed = (message: string): PreparedSource => ({
    fileName: file.name,
    source: "",
    diagnostics: [translationDiagnostic("error", message, extension)],
  });
  try {
    const document: unknown = JSON.parse(file.content);
    if (document === null || typeof document !== "object" || Array.isArray(document) ||
        typeof (document as Record<string, unknown>).programName !== "string") {
      return failed(`Invalid ${kind.label} diagram: missing required fields`);
    }
    const result = kind.translate(document as Record<string, unknown>);
    const stem = file.name.slice(0, file.name.lastIndexOf("."));
    return {
      fileName: `${stem}.st`,
      source: result.source,
      diagnostics: result.diagnostics.map((d: TranslationDiagnostic) => translationDiagnostic(d.severity, d.message, extension, d.element)),
      lineElements: result.lineElements,
    };
  } catch (error) {
    return failed(`${kind.label} parse error: ${error instanceof Error ? error.message : String(error)}`);
  }
}

export type UnitKind = "PROGRAM" | "FUNCTION" | "FUNCTION_BLOCK";

const commentsAndTexts = /\(\*[\s\S]*?\*\)|\/\*[\s\S]*?\*\/|\/\/[^\n]*|'(?:[^'$]|\$.)*'|"(?:[^"$]|\$.)*"/g;

// The kind of a Structured Text file's unit, from its first unit keyword outside comments and
// texts; null for a file without one (TYPE blocks only).
export function unitKindOf(text: string): UnitKind | null {
  const match = /\b(PROGRAM|FUNCTION_BLOCK|FUNCTION)\b/i.exec(text.replace(commentsAndTexts, " "));
  return match ? (match[1].toUpperCase() as UnitKind) : null;
}

// Diagrams always translate to a PROGRAM.
function isProgramFile(file: OpenFile): boolean {
  return isDiagramFile(file.name) || unitKindOf(file.content) === "PROGRAM";
}

// The program a build compiles: the active file when it is one, else the first program in tab
// order (editing a function block builds the program that uses it), else the active file.
export function mainFileIndex(files: readonly OpenFile[], activeIndex: number): number {
  if (isProgramFile(files[activeIndex])) return activeIndex;
  const program = files.findIndex(isProgramFile);
  return program >= 0 ? program : activeIndex;
}

// The units (functions, function blocks, types) of the open files other than the one at
// `index`, in tab order: what a program may call and declare.
export function otherUnits(files: readonly OpenFile[], index: number): OpenFile[] {
  return files.filter((file, i) => i !== index && !isProgramFile(file));
}

export function asSources(files: readonly OpenFile[]): [string, string][] {
  return files.map((file) => [file.name, file.content]);
}

// The messages about one text of a project compile (`name`), as a compile of that text alone
// words them; the other files' messages are left out.
export function diagnosticsOfText(diagnostics: readonly Diagnostic[], name: string): Diagnostic[] {
  const prefix = `${name}: `;
  return diagnostics.flatMap((d): Diagnostic[] => {
    const tagged = /^(.*):([a-z]+)$/.exec(d.source);
    if (tagged) return tagged[1] === name ? [{ ...d, source: tagged[2] }] : [];
    if (d.source !== "parser") return [d];
    return d.message.startsWith(prefix) ? [{ ...d, message: d.message.slice(prefix.length) }] : [];
  });
}

// The main program, then the units (functions, function blocks, types) of the other open files
// in tab order; other programs stay out, so their variables, and their errors, are not this
// build's. `paths` names the open file behind each source name the compiler sees.
export function prepareBuild(files: OpenFile[], activeIndex: number): PreparedBuild {
  const mainIndex = mainFileIndex(files, activeIndex);
  const main = prepareSource(files[mainIndex]);
  const diagnostics = withFile(main.diagnostics, files[mainIndex].path);
  const paths: Record<string, string> = { [main.fileName]: files[mainIndex].path };
  const units = otherUnits(files, mainIndex);
  for (const unit of units) paths[unit.name] ??= unit.path;
  const extraSources = asSources(units);
  return { mainIndex, source: main.source, fileName: main.fileName, extraSources, diagnostics, lineElements: main.lineElements, paths };
}

// A compiler message on a line of the built diagram's generated text is about the element that
// line was written for. Messages of other files name theirs first ("Other.st:analysis").
export function withDiagramElement(diagnostic: StoreDiagnostic, build: PreparedBuild): StoreDiagnostic {
  const file = /^(.+):[a-z]+$/.exec(diagnostic.source)?.[1];
  if (file !== undefined && file !== build.fileName) return diagnostic;
  const element = build.lineElements?.[diagnostic.line - 1];
  return element ? { ...diagnostic, element } : diagnostic;
}

function withFile(diagnostics: StoreDiagnostic[], file: string): StoreDiagnostic[] {
  return diagnostics.map((d) => ({ ...d, file }));
}

// The open file a compiler diagnostic belongs to: a project build names the file in the
// source ("Scale.st:analysis") or, for a text that does not parse, at the start of the message
// ("Scale.st: ..."); anything else is the main file's.
export function diagnosticFile(diagnostic: Diagnostic, build: PreparedBuild): string {
  const tagged = /^(.*):[a-z]+$/.exec(diagnostic.source);
  if (tagged && tagged[1] in build.paths) return build.paths[tagged[1]];
  for (const [name, path] of Object.entries(build.paths)) {
    if (diagnostic.message.startsWith(`${name}: `)) return path;
  }
  return build.paths[build.fileName];
}

export function withFiles(diagnostics: readonly Diagnostic[], build: PreparedBuild): StoreDiagnostic[] {
  return diagnostics.map((d) => ({ ...d, file: diagnosticFile(d, build) }));
}

// Plain variables of the module: members ("fb1.Q") and elements ("arr[0]") are left out.
// A name a function or function block shares with the program is listed once, at its first
// slot: that is the slot the runtime reads, writes and forces by that name.
export function compiledVariablesOf(result: CompileResult): CompiledVariable[] {
  if (!result.success || !result.module) return [];
  const variables: CompiledVariable[] = [];
  const seen = new Set<string>();
  result.module.variable_slots.forEach((slot, index) => {
    const name = String(Array.isArray(slot) ? slot[0] : slot);
    if (name.includes(".") || name.includes("[") || seen.has(name)) return;
    seen.add(name);
    variables.push({ name, type_name: "", index });
  });
  return variables;
}
