// The skin picker: its options, the skin key of the address, and the frame's image.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { PAGES, SOURCE, startPlayer } from "./player.mjs";

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

const KEYS = fs
  .readFileSync(path.join(SOURCE, "resources/page/skins.txt"), "utf8")
  .split("\n")
  .filter((line) => line && !line.startsWith("#"))
  .map((line) => line.split(" ")[0]);
const OWN_LABELS = { brushed_concrete: "Brushed Concrete ", brown_floor_tiles: "Brown Floor Tilles" };
const label = (key) => OWN_LABELS[key] ?? key.split("_").map((w) => w[0].toUpperCase() + w.slice(1)).join(" ");

const frame = (page) =>
  page.evaluate(() => {
    const f = document.getElementById("playerframe");
    return { image: f.style.backgroundImage, size: f.style.backgroundSize, select: sk.value, index: sk.selectedIndex };
  });
const image = (key) => `url("../skins/${key}.jpg")`;

describe("skins", { concurrency: PAGES }, () => {
  it("the select holds none and the hundred skins, in order, none marked selected", async () => {
    const { page } = await player.open();
    const options = await page.evaluate(() => [...sk.options].map((o) => [o.value, o.textContent, o.hasAttribute("selected")]));
    assert.equal(options.length, 101);
    assert.deepEqual(options[0], ["", "none", false]);
    assert.deepEqual(options.slice(1), KEYS.map((key) => [key, label(key), false]));
    assert.equal(KEYS.length, 100);
    assert.equal(KEYS[98], "clay_roof_tiles");
    const heading = await page.evaluate(() => [skinpicker.querySelector("h2").textContent, skinpicker.querySelector("label").firstChild.data]);
    assert.deepEqual(heading, ["Photo skin (100 real textures)", "Skin "]);
  });

  // [query, select value, selected index, frame image]
  const CASES = [
    ["", "clay_roof_tiles", 99, image("clay_roof_tiles")],
    ["skin=", "clay_roof_tiles", 99, image("clay_roof_tiles")],
    ["skin=gravel", "gravel", 92, image("gravel")],
    ["skin=brick_4&skin=gravel", "brick_4", 45, image("brick_4")],
    ["skin=none", "", -1, ""],
    ["skin=Gravel", "", -1, ""],
    ["skin=gravel)%3Bcolor%3Ared", "", -1, ""],
  ];
  for (const [query, select, index, backgroundImage] of CASES) {
    it(`"${query}" selects ${select || "nothing"}`, async () => {
      const { page, unexpected } = await player.open(query);
      assert.deepEqual(await frame(page), { image: backgroundImage, size: backgroundImage ? "cover" : "", select, index });
      assert.deepEqual(unexpected(), []);
    });
  }

  it("picking none removes the image and keeps cover; picking a skin brings one back", async () => {
    const { page, requests } = await player.open();
    await page.selectOption("#skin", "");
    assert.deepEqual(await frame(page), { image: "", size: "cover", select: "", index: 0 });
    await page.selectOption("#skin", "marble_01");
    assert.deepEqual(await frame(page), { image: image("marble_01"), size: "cover", select: "marble_01", index: 60 });
    await page.waitForTimeout(300);
    assert.ok(requests.some((url) => url.endsWith("/skins/marble_01.jpg")), "the new image is asked for");
  });

  it("served by the program, the skin image is the page itself, so no texture shows and the page works", async () => {
    const { page } = await player.open();
    const loaded = await page.evaluate(
      () => new Promise((resolve) => {
        const probe = new Image();
        probe.onload = () => resolve(true);
        probe.onerror = () => resolve(false);
        probe.src = "../skins/clay_roof_tiles.jpg";
      }),
    );
    assert.equal(loaded, false);
    await page.click("#panel .item:nth-of-type(1)");
    assert.equal(await page.textContent("#note"), "Hoop cams — active");
  });
});
