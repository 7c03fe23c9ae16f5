// The equalizer board: 85 bands by three rules, written as plain markup.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { startPlayer } from "./player.mjs";

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

const frequency = (k) => Math.floor(31 * 2 ** ((10 * k) / 84));
const gain = (k) => ((7 * k + 5) % 13) - 6;
const lit = (k) => Math.round((gain(k) + 12) / 3);
const DARK = "display:block;width:18px;height:7px;background:#333";
const LIT = "display:block;width:18px;height:7px;background:#7cfc9a";

const bands = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll("#equnique > div > label")].map((label) => {
      const input = label.querySelector("input");
      return {
        style: label.getAttribute("style"),
        nodes: [...label.childNodes].map((n) => n.nodeName),
        column: label.querySelector("span").getAttribute("style"),
        cells: [...label.querySelectorAll("span > i")].map((i) => i.getAttribute("style")),
        text: label.childNodes[1].data,
        attributes: [...input.attributes].map((a) => [a.name, a.value]),
        value: input.value,
      };
    }),
  );

describe("equalizer", () => {
  it("every band follows the rules for frequency, gain and lit cells", async () => {
    const { page } = await player.open();
    const board = await bands(page);
    assert.equal(board.length, 85);
    board.forEach((band, k) => {
      const hz = `${frequency(k)}Hz`;
      assert.equal(band.style, "display:flex;flex-direction:column;align-items:center;gap:2px;font-size:10px");
      assert.deepEqual(band.nodes, ["SPAN", "#text", "INPUT"]);
      assert.equal(band.column, "display:flex;flex-direction:column;gap:2px;height:84px;justify-content:end");
      assert.deepEqual(band.cells, [...Array(8 - lit(k)).fill(DARK), ...Array(lit(k)).fill(LIT)], `band ${k}`);
      assert.equal(band.text, hz);
      assert.deepEqual(band.attributes, [
        ["aria-label", `${hz} gain`], ["type", "range"], ["min", "-12"], ["max", "12"],
        ["value", String(gain(k))], ["orient", "vertical"],
        ["style", "writing-mode:vertical-lr;direction:rtl;height:44px"],
      ]);
    });
    // The documented rows, rounding down included.
    const rows = { 0: ["31Hz", "-1", 4], 1: ["33Hz", "6", 6], 3: ["39Hz", "-6", 2], 8: ["59Hz", "3", 5],
      41: ["913Hz", "0", 4], 42: ["992Hz", "-6", 2], 43: ["1077Hz", "1", 4], 44: ["1169Hz", "-5", 2], 84: ["31744Hz", "2", 5] };
    for (const [k, [text, value, litCells]] of Object.entries(rows)) {
      assert.deepEqual([board[k].text, board[k].value, board[k].cells.filter((c) => c === LIT).length], [text, value, litCells]);
    }
  });

  it("the section's attributes, heading and board as written", async () => {
    const { page } = await player.open();
    const section = await page.evaluate(() => ({
      attributes: [...equnique.attributes].map((a) => [a.name, a.value]),
      children: [...equnique.children].map((e) => e.tagName),
      heading: equnique.querySelector("h2").textContent,
      board: equnique.querySelector("div").getAttribute("style"),
      boardChildren: equnique.querySelector("div").childNodes.length,
    }));
    assert.deepEqual(section, {
      attributes: [["id", "equnique"], ["data-bands", "85"], ["data-layout", "LED columns"], ["data-size", "large"],
        ["data-panel", "top"], ["data-skin", "clay_roof_tiles"], ["style", "padding:10px;border-top:2px solid #888"]],
      children: ["H2", "DIV", "P", "UL"],
      heading: "85-band equalizer · LED columns · large · panel top",
      board: "display:flex;gap:5px;flex-wrap:wrap;align-items:end",
      boardChildren: 85,
    });
  });

  it("dragging a slider moves only that slider", async () => {
    const { page } = await player.open();
    const before = await bands(page);
    const time = await page.evaluate(() => v.currentTime);
    await page.locator("#equnique input").nth(10).fill("12");
    const after = await bands(page);
    assert.equal(after[10].value, "12");
    assert.deepEqual(after[10].cells, before[10].cells, "its LED column stays");
    after.forEach((band, k) => k !== 10 && assert.equal(band.value, before[k].value));
    assert.ok(await page.evaluate((t) => !v.paused && v.currentTime !== t, time));
  });

  it("a narrower window wraps the board onto more rows with the bands unchanged in size", async () => {
    const rows = async (width) => {
      const { page } = await player.open("", { width });
      return page.evaluate(() => {
        const labels = [...document.querySelectorAll("#equnique > div > label")];
        const sizes = labels.map((l) => `${l.offsetWidth}x${l.offsetHeight}`);
        const bottoms = new Set(labels.map((l) => Math.round(l.getBoundingClientRect().bottom)));
        return { sizes, rows: bottoms.size };
      });
    };
    const wide = await rows(1440);
    const narrow = await rows(700);
    assert.ok(narrow.rows > wide.rows, `${narrow.rows} rows at 700 px, ${wide.rows} at 1440 px`);
    assert.deepEqual(narrow.sizes, wide.sizes, "every band label keeps its size");
    // Labels of one row share their bottom line: as many distinct bottoms as rows.
    assert.ok(wide.rows >= 2 && wide.rows <= 4);
  });
});
