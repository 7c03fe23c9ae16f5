// What the embedded capture shows: the page's layout at 1440 pixels, a frame of
// the clip on the stage, and the clay-tile texture in the frame.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { PNG } from "pngjs";

import { CAPTURE } from "../blackbox/harness.mjs";
import { BROWSER, onlyIn } from "./driver.mjs";
import { startPlayer, until } from "./player.mjs";

// The capture is made in Chromium (tools/capture/), whose fonts set the page's
// height; Firefox's set it a few pixels apart.
const CHROMIUM_ONLY = onlyIn("chromium", "the capture is made in Chromium, with its fonts");

let player;
before(async () => (player = BROWSER === "chromium" ? await startPlayer() : null));
after(() => player?.close());

const image = PNG.sync.read(CAPTURE);
const pixel = (x, y) => {
  const i = (y * image.width + x) * 4;
  return [image.data[i], image.data[i + 1], image.data[i + 2]];
};
const brightness = ([r, g, b]) => (r + g + b) / 3;
// Mean brightness of a column (or a row) over a stretch of the other axis.
const column = (x, y0, y1) => {
  let sum = 0;
  for (let y = y0; y < y1; y++) sum += brightness(pixel(x, y));
  return sum / (y1 - y0);
};
const row = (y, x0, x1) => {
  let sum = 0;
  for (let x = x0; x < x1; x++) sum += brightness(pixel(x, y));
  return sum / (x1 - x0);
};
const spread = (x0, y0, x1, y1) => {
  const values = [];
  for (let y = y0; y < y1; y += 4) for (let x = x0; x < x1; x += 4) values.push(brightness(pixel(x, y)));
  const mean = values.reduce((a, b) => a + b) / values.length;
  return { mean, deviation: Math.sqrt(values.reduce((a, b) => a + (b - mean) ** 2, 0) / values.length) };
};

describe("the capture's picture", CHROMIUM_ONLY, () => {
  let layout;
  before(async () => {
    const { page } = await player.open("theme=github-dark", { width: 1440 });
    await until(page, () => v.readyState >= 1);
    layout = await page.evaluate(() => {
      const box = (e) => e.getBoundingClientRect().toJSON();
      return { height: document.documentElement.scrollHeight, stage: box(stage), main: box(document.querySelector("main")) };
    });
  });

  it("is as tall as the page at 1440 pixels (remake it with tools/capture/capture.mjs after a page change)", () => {
    assert.equal(image.width, 1440);
    assert.equal(image.height, layout.height);
  });

  it("shows a frame of the clip on the stage", () => {
    const { left, top, right, bottom } = layout.stage;
    const stage = spread(Math.ceil(left) + 20, Math.ceil(top) + 20, Math.floor(right) - 20, Math.floor(bottom) - 60);
    assert.ok(stage.deviation > 20, `stage brightness varies by only ${stage.deviation}`);
  });

  it("fills the frame with a texture unlike the plain page background", () => {
    // The main area's left padding, inside the frame, shows only the skin.
    const strip = spread(32, Math.ceil(layout.main.top) + 4, 44, Math.floor(layout.main.bottom) - 4);
    const background = brightness([0x10, 0x10, 0x14]);
    assert.ok(strip.mean > background + 40, `frame background ${strip.mean}, page background ${background}`);
    assert.ok(strip.deviation > 3, "a texture, not a flat colour");
  });

  it("keeps the frame 30 pixels from the sides and 22 from the bottom", () => {
    const [y0, y1] = [Math.ceil(layout.main.top) + 4, Math.floor(layout.main.bottom) - 4];
    const inside = (x) => column(x, y0, y1);
    assert.ok(inside(30) > inside(29) + 40 && inside(30) > inside(26) + 40, "left edge at x = 30");
    assert.ok(inside(1409) > inside(1410) + 40 && inside(1409) > inside(1413) + 40, "right edge at x = 1409");
    const h = image.height;
    const across = (y) => row(y, 60, 1380);
    assert.ok(across(h - 23) > across(h - 22) + 30 && across(h - 23) > across(h - 10) + 30, "bottom edge 22 px up");
  });
});
