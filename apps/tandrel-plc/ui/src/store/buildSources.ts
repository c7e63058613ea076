// Turning the open files into what compile_source takes: diagram files are translated to
// Structured Text here, every other file goes in as it stands.
import type { CompileResult } from "../bridge/records";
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
  source: string;
  fileName: string;
  extraSources: [string, string][];
  diagnostics: StoreDiagnostic[];
  lineElements?: (DiagramElement | undefined)[];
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

// The active file first, then every other open file in tab order as an extra source.
export function prepareBuild(files: OpenFile[], activeIndex: number): PreparedBuild {
  const active = prepareSource(files[activeIndex]);
  const diagnostics = [...active.diagnostics];
  const extraSources: [string, string][] = [];
  files.forEach((file, index) => {
    if (index === activeIndex) return;
    const prepared = prepareSource(file);
    diagnostics.push(...prepared.diagnostics);
    extraSources.push([prepared.fileName, prepared.source]);
  });
  return { source: active.source, fileName: active.fileName, extraSources, diagnostics, lineElements: active.lineElements };
}

// A compiler message on a line of the active diagram's generated text is about the element that
// line was written for. Messages of other files name theirs first ("Other.st:analysis").
export function withDiagramElement(diagnostic: StoreDiagnostic, build: PreparedBuild): StoreDiagnostic {
  const file = /^(.+):[a-z]+$/.exec(diagnostic.source)?.[1];
  if (file !== undefined && file !== build.fileName) return diagnostic;
  const element = build.lineElements?.[diagnostic.line - 1];
  return element ? { ...diagnostic, element } : diagnostic;
}

// Plain variables of the module: members ("fb1.Q") and elements ("arr[0]") are left out.
export function compiledVariablesOf(result: CompileResult): CompiledVariable[] {
  if (!result.success || !result.module) return [];
  const variables: CompiledVariable[] = [];
  result.module.variable_slots.forEach((slot, index) => {
    const name = String(Array.isArray(slot) ? slot[0] : slot);
    if (!name.includes(".") && !name.includes("[")) variables.push({ name, type_name: "", index });
  });
  return variables;
}
