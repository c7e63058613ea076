// Showing the diagram element a build message is about. A message may be clicked before its
// diagram's editor is on screen, so the last request waits for the next editor that opens.
import type { DiagramElement } from "../../../diagrams/translation";

export interface RevealRequest {
  element: DiagramElement;
  message: string;
}

const revealEvent = "diagram:reveal";
let waiting: RevealRequest | null = null;

export function revealDiagramElement(request: RevealRequest): void {
  waiting = request;
  window.dispatchEvent(new CustomEvent(revealEvent, { detail: request }));
}

// Calls `show` for the request waiting now and for every later one, until the returned function
// is called. A request an editor has taken no longer waits.
export function listenForReveal(show: (request: RevealRequest) => boolean): () => void {
  const take = (request: RevealRequest | null) => {
    if (request && show(request) && waiting === request) waiting = null;
  };
  take(waiting);
  const onEvent = (event: Event) => take((event as CustomEvent<RevealRequest>).detail);
  window.addEventListener(revealEvent, onEvent);
  return () => window.removeEventListener(revealEvent, onEvent);
}

// How the Diagnostics tab names the place of a message that has no line of its own.
export function elementLabel(element: DiagramElement): string {
  if ("node" in element) return `node ${element.node}`;
  if ("variable" in element) return `variable ${element.variable}`;
  return `rung ${element.rung + 1}`;
}
