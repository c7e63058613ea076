// The program embeds the built page; the native-dialog module must stay a script of its own,
// fetched only when a file dialog is first used.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { build } from "vite";

const root = resolve(new URL(".", import.meta.url).pathname, "../..");
const outDir = mkdtempSync(join(tmpdir(), "tandrel-ui-bundle-"));

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

describe("the built interface", () => {
  it("is four files: the page, the interface script, the dialog module and the stylesheet", async () => {
    await build({ root, logLevel: "silent", build: { outDir, emptyOutDir: true } });
    const assets = readdirSync(join(outDir, "assets")).sort();
    expect(readdirSync(outDir).sort()).toEqual(["assets", "index.html"]);
    expect(assets).toHaveLength(3);
    const dialog = assets.find((name) => /^dialog-[\w-]+\.js$/.test(name));
    const main = assets.find((name) => /^index-[\w-]+\.js$/.test(name));
    expect(dialog).toBeDefined();
    expect(main).toBeDefined();
    expect(assets.some((name) => name.endsWith(".css"))).toBe(true);
    const page = readFileSync(join(outDir, "index.html"), "utf8");
    expect(page).toContain(`/assets/${main}`);
    expect(page).not.toContain(dialog!);
    expect(readFileSync(join(outDir, "assets", main!), "utf8")).toContain(`dialog-`);
  }, 120_000);
});
