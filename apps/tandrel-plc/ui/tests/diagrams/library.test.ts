import { describe, expect, it } from "vitest";
import {
  blockLibrary,
  fillTemplate,
  findBlock,
  functionBlockCall,
  ldElementPalette,
  registerKinds,
  registerName,
} from "../../src/diagrams/library";

// type | label | category | function block | inputs | outputs | template
const blocks = `
AND|AND|logic|no|IN1:BOOL, IN2:BOOL|OUT:BOOL|{{OUT}} := {{IN1}} AND {{IN2}};
OR|OR|logic|no|IN1:BOOL, IN2:BOOL|OUT:BOOL|{{OUT}} := {{IN1}} OR {{IN2}};
NOT|NOT|logic|no|IN:BOOL|OUT:BOOL|{{OUT}} := NOT {{IN}};
XOR|XOR|logic|no|IN1:BOOL, IN2:BOOL|OUT:BOOL|{{OUT}} := {{IN1}} XOR {{IN2}};
ADD|ADD|arithmetic|no|IN1:INT, IN2:INT|OUT:INT|{{OUT}} := {{IN1}} + {{IN2}};
SUB|SUB|arithmetic|no|IN1:INT, IN2:INT|OUT:INT|{{OUT}} := {{IN1}} - {{IN2}};
MUL|MUL|arithmetic|no|IN1:INT, IN2:INT|OUT:INT|{{OUT}} := {{IN1}} * {{IN2}};
DIV|DIV|arithmetic|no|IN1:INT, IN2:INT|OUT:INT|{{OUT}} := {{IN1}} / {{IN2}};
MOD|MOD|arithmetic|no|IN1:INT, IN2:INT|OUT:INT|{{OUT}} := {{IN1}} MOD {{IN2}};
GT|GT|comparison|no|IN1:INT, IN2:INT|OUT:BOOL|{{OUT}} := {{IN1}} > {{IN2}};
LT|LT|comparison|no|IN1:INT, IN2:INT|OUT:BOOL|{{OUT}} := {{IN1}} < {{IN2}};
GE|GE|comparison|no|IN1:INT, IN2:INT|OUT:BOOL|{{OUT}} := {{IN1}} >= {{IN2}};
LE|LE|comparison|no|IN1:INT, IN2:INT|OUT:BOOL|{{OUT}} := {{IN1}} <= {{IN2}};
EQ|EQ|comparison|no|IN1:INT, IN2:INT|OUT:BOOL|{{OUT}} := {{IN1}} = {{IN2}};
NE|NE|comparison|no|IN1:INT, IN2:INT|OUT:BOOL|{{OUT}} := {{IN1}} <> {{IN2}};
TON|TON|timer|yes|IN:BOOL, PT:TIME|Q:BOOL, ET:TIME|{{INSTANCE}}(IN := {{IN}}, PT := {{PT}});
TOF|TOF|timer|yes|IN:BOOL, PT:TIME|Q:BOOL, ET:TIME|{{INSTANCE}}(IN := {{IN}}, PT := {{PT}});
TP|TP|timer|yes|IN:BOOL, PT:TIME|Q:BOOL, ET:TIME|{{INSTANCE}}(IN := {{IN}}, PT := {{PT}});
CTU|CTU|counter|yes|CU:BOOL, R:BOOL, PV:INT|Q:BOOL, CV:INT|{{INSTANCE}}(CU := {{CU}}, R := {{R}}, PV := {{PV}});
CTD|CTD|counter|yes|CD:BOOL, LD:BOOL, PV:INT|Q:BOOL, CV:INT|{{INSTANCE}}(CD := {{CD}}, LD := {{LD}}, PV := {{PV}});
MOVE|MOVE|move|no|IN:INT|OUT:INT|{{OUT}} := {{IN}};
SR|SR|bistable|yes|SET:BOOL, RESET1:BOOL|Q1:BOOL|{{INSTANCE}}(SET := {{SET}}, RESET1 := {{RESET1}});
RS|RS|bistable|yes|SET1:BOOL, RESET:BOOL|Q1:BOOL|{{INSTANCE}}(SET1 := {{SET1}}, RESET := {{RESET}});
R_TRIG|R_TRIG|edge|yes|CLK:BOOL|Q:BOOL|{{INSTANCE}}(CLK := {{CLK}});
F_TRIG|F_TRIG|edge|yes|CLK:BOOL|Q:BOOL|{{INSTANCE}}(CLK := {{CLK}});
INPUT_PIN|Input|input|no||OUT:BOOL|
OUTPUT_PIN|Output|output|no|IN:BOOL||
`
  .trim()
  .split("\n")
  .map((line) => line.split("|"));

const pinList = (direction: string) =>
  (text: string) => (text === "" ? [] : text.split(", ").map((p) => ({ name: p.split(":")[0], dataType: p.split(":")[1], direction })));

describe("block library", () => {
  it("holds every block in palette order", () => {
    expect(blockLibrary.map((b) => b.type)).toEqual(blocks.map((row) => row[0]));
  });

  it.each(blocks)("%s has its label, category, pins and template", (type, label, category, fb, inputs, outputs, template) => {
    const found = findBlock(type)!;
    expect(found.label).toBe(label);
    expect(found.category).toBe(category);
    expect(found.isFunctionBlock ?? false).toBe(fb === "yes");
    expect("isFunctionBlock" in found).toBe(fb === "yes");
    expect(found.pins).toEqual([...pinList("input")(inputs), ...pinList("output")(outputs)]);
    expect(found.stTemplate).toBe(template);
    expect(Object.keys(found)).toEqual(["type", "label", "category", ...(fb === "yes" ? ["isFunctionBlock"] : []), "pins", "stTemplate"]);
  });

  it.each(["and", "Ton", "TIMER", ""])("finds no block of type %j", (type) => {
    expect(findBlock(type)).toBeUndefined();
  });

  it("fills every occurrence of a placeholder", () => {
    expect(fillTemplate(findBlock("GE")!, { IN1: "a", IN2: "5", OUT: "_t" })).toBe("_t := a >= 5;");
    expect(fillTemplate({ ...findBlock("AND")!, stTemplate: "{{IN1}} {{IN1}}" }, { IN1: "x" })).toBe("x x");
  });

  it("writes function block calls without the unbound inputs, keeping pin names as they stand", () => {
    expect(functionBlockCall("ctu1", findBlock("CTU")!, { CU: "X0", PV: "10" })).toBe("ctu1(CU := X0, PV := 10);");
    expect(functionBlockCall("sr", findBlock("SR")!, { SET: "a", RESET1: "b" })).toBe("sr(SET := a, RESET1 := b);");
    expect(functionBlockCall("rs", findBlock("RS")!, { SET1: "a", RESET: "b" })).toBe("rs(SET1 := a, RESET := b);");
    expect(functionBlockCall("t", findBlock("TON")!, {})).toBe("t();");
  });
});

describe("register kinds", () => {
  it("lists the eight kinds in picker order", () => {
    expect(registerKinds).toEqual([
      { id: "X", label: "X", description: "Input", iecType: "BOOL" },
      { id: "Y", label: "Y", description: "Output", iecType: "BOOL" },
      { id: "M", label: "M", description: "Internal Relay", iecType: "BOOL" },
      { id: "D", label: "D", description: "Data Register", iecType: "INT" },
      { id: "T", label: "T", description: "Timer Value", iecType: "INT" },
      { id: "C", label: "C", description: "Counter Value", iecType: "INT" },
      { id: "SM", label: "SM", description: "Special Relay", iecType: "BOOL" },
      { id: "SD", label: "SD", description: "Special Register", iecType: "INT" },
    ]);
  });

  it.each([
    ["X", 0, "X0"],
    ["SD", 105, "SD105"],
    ["D", 12, "D12"],
  ])("names register %s %i as %s", (kind, number, name) => {
    expect(registerName(kind as string, number as number)).toBe(name);
  });
});

describe("ladder element palette", () => {
  it("lists the sixteen elements in order", () => {
    expect(ldElementPalette.map((e) => [e.type, e.label, e.symbol, e.category, e.blockType].filter((v) => v !== undefined).join(";"))).toEqual([
      "contact_no;NO Contact;| |;contact",
      "contact_nc;NC Contact;|/|;contact",
      "contact_re;Rising Edge;|P|;contact",
      "contact_fe;Falling Edge;|N|;contact",
      "coil;Coil;( );coil",
      "coil_set;Set Coil;(S);coil",
      "coil_reset;Reset Coil;(R);coil",
      "coil_toggle;Toggle Coil;(T);coil",
      "fb_block;TON;TON;timer;TON",
      "fb_block;TOF;TOF;timer;TOF",
      "fb_block;TP;TP;timer;TP",
      "fb_block;CTU;CTU;counter;CTU",
      "fb_block;CTD;CTD;counter;CTD",
      "fb_block;MOVE;MOV;function;MOVE",
      "fb_block;ADD;ADD;function;ADD",
      "fb_block;GT;CMP;function;GT",
    ]);
  });

  it("names only blocks of the library", () => {
    for (const e of ldElementPalette) if (e.blockType) expect(findBlock(e.blockType)).toBeDefined();
  });
});
