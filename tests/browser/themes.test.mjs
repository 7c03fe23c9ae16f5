// The twenty palettes, the theme key of the address and the theme select.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { PAGES, THEMES, startPlayer } from "./player.mjs";

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

const palette = (page) =>
  page.evaluate(() => {
    const style = document.documentElement.style;
    return {
      colours: ["--bg", "--panel", "--txt", "--acc"].map((p) => style.getPropertyValue(p)),
      select: sel.value,
      selectedIndex: sel.selectedIndex,
    };
  });

const GITHUB_DARK = THEMES[0].slice(1);

describe("themes", { concurrency: PAGES }, () => {
  it("the select lists the twenty names in table order", async () => {
    const { page } = await player.open();
    const names = await page.evaluate(() => [...sel.options].map((o) => [o.value, o.text]));
    assert.deepEqual(names, THEMES.map(([name]) => [name, name]));
    assert.equal(names[0][0], "github-dark");
    assert.equal(names[19][0], "vintage-radio");
  });

  for (const [name, ...colours] of THEMES) {
    it(`theme=${name} applies its palette`, async () => {
      const { page } = await player.open(`theme=${name}`);
      assert.deepEqual(await palette(page), { colours, select: name, selectedIndex: THEMES.findIndex((t) => t[0] === name) });
      const panel = await page.evaluate(() => getComputedStyle(panel).backgroundColor);
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(colours[1].slice(i, i + 2), 16));
      assert.equal(panel, `rgb(${r}, ${g}, ${b})`, "the item panel takes --panel");
    });
  }

  // [query, palette name, what the select shows]
  const ODD = [
    ["", "github-dark", "github-dark"],
    ["theme=", "github-dark", "github-dark"],
    ["theme=Nord", "github-dark", ""],
    ["theme=sepia", "github-dark", ""],
    ["theme=nord%20solarized-dark", "github-dark", ""],
    ["theme=nord solarized-dark", "github-dark", ""],
    ["theme=%6Eord", "nord", "nord"],
    ["theme=nord+", "github-dark", ""],
    ["theme=nord&theme=dracula", "nord", "nord"],
    ["x=1&theme=dracula", "dracula", "dracula"],
    ["theme=constructor", "github-dark", ""],
  ];
  for (const [query, name, shown] of ODD) {
    it(`"${query}" gives ${name}${shown ? "" : " with an empty select"}`, async () => {
      const { page } = await player.open(query);
      const result = await palette(page);
      assert.deepEqual(result.colours, THEMES.find((t) => t[0] === name).slice(1));
      assert.equal(result.select, shown);
      if (!shown) assert.equal(result.selectedIndex, -1);
    });
  }

  it("choosing github-light turns the item panel white with dark text; header and bar stay dark", async () => {
    const { page } = await player.open();
    await page.selectOption("#theme", "github-light");
    const look = await page.evaluate(() => {
      const s = (e) => getComputedStyle(e);
      return {
        panel: s(panel).backgroundColor,
        note: s(document.getElementById("note")).color,
        header: s(document.querySelector("header")).backgroundColor,
        bar: s(document.querySelector(".bar")).backgroundColor,
        body: s(document.body).backgroundColor,
        label: s(document.querySelector("header label")).color,
        select: sel.value,
      };
    });
    assert.deepEqual(look, {
      panel: "rgb(255, 255, 255)",
      note: "rgb(31, 35, 40)",
      header: "rgba(22, 27, 34, 0.85)",
      bar: "rgba(22, 27, 34, 0.85)",
      body: "rgb(16, 16, 20)",
      label: "rgb(31, 35, 40)",
      select: "github-light",
    });
  });

  it("the palette before any script matches github-dark", async () => {
    const { page } = await player.open("theme=github-dark");
    const root = await page.evaluate(() => {
      document.documentElement.removeAttribute("style");
      const s = getComputedStyle(document.documentElement);
      return ["--bg", "--panel", "--txt", "--acc"].map((p) => s.getPropertyValue(p).trim());
    });
    assert.deepEqual(root, GITHUB_DARK);
  });
});
