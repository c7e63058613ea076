// Grammars are compiled by the build's Lezer plugin; these are the shapes it hands out.
declare module "*.grammar" {
  import type { LRParser } from "@lezer/lr";
  export const parser: LRParser;
}

declare module "*.grammar.terms" {
  export const LineComment: number;
  export const BlockComment: number;
}
