// What every diagram translation hands to the build: one Structured Text PROGRAM (empty when
// there is an error), its messages, and which element of the diagram each line comes from.

// A part of a diagram a message or a line belongs to: a node of a canvas, a variable of a chart's
// own declarations, or a ladder rung (by its position, from 0).
export type DiagramElement = { node: string } | { variable: string } | { rung: number };

export interface TranslationDiagnostic {
  message: string;
  severity: "error" | "warning";
  element?: DiagramElement;
}

export interface TranslationResult {
  source: string;
  diagnostics: TranslationDiagnostic[];
  // Entry n is the element that line n + 1 of `source` was written for, where there is one.
  lineElements?: (DiagramElement | undefined)[];
}

// Lines of generated text, each with the element it was written for.
export class SourceLines {
  readonly texts: string[] = [];
  readonly elements: (DiagramElement | undefined)[] = [];

  add(element: DiagramElement | undefined, ...texts: string[]) {
    for (const text of texts) {
      this.texts.push(text);
      this.elements.push(element);
    }
  }

  result(diagnostics: TranslationDiagnostic[]): TranslationResult {
    return { source: this.texts.join("\n"), diagnostics, lineElements: this.elements };
  }
}

// A built-in diagram example as the Examples dialog lists it.
export interface DiagramSample {
  name: string;
  description: string;
  // Shown before the description where a sample has one.
  category?: string;
  program: unknown;
}
