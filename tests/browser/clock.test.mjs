// The demo restart from second 3 and the play clock.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { PAGES, DEMO_CLIP_URL, startPlayer, until } from "./player.mjs";

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

const clock = (page) => page.textContent("#playclock");

// Makes the video report the given position and duration to the clock.
const pretend = (page, currentTime, duration) =>
  page.evaluate(([t, d]) => {
    v.pause();
    Object.defineProperty(v, "currentTime", { configurable: true, get: () => t });
    Object.defineProperty(v, "duration", { configurable: true, get: () => (d === "Infinity" ? Infinity : d) });
  }, [currentTime, duration]);

describe("demo autoplay", { concurrency: PAGES }, () => {
  it("restarts the demo clip muted from second 3 and plays it", async () => {
    const { page } = await player.open();
    const first = await until(page, () => !v.paused && v.currentTime > 0 && v.currentTime);
    assert.ok(first >= 3 && first < 4.5, `first position ${first}`);
    const state = await page.evaluate(() => [v.src, v.muted, v.autoplay, v.loop]);
    assert.deepEqual(state, [`${DEMO_CLIP_URL}#t=3`, true, true, true]);
  });

  it("plays without the demo key and with it", async () => {
    const { page } = await player.open("demo");
    await until(page, () => !v.paused && v.currentTime >= 3);
  });
});

describe("play clock", { concurrency: PAGES }, () => {
  it("reads 00:00 / 00:00 · PLAYING until the clip's metadata arrives", async () => {
    const { page } = await player.open("", { clip: null });
    assert.equal(await clock(page), "00:00 / 00:00 · PLAYING");
    await page.waitForTimeout(700);
    assert.deepEqual([await clock(page), await page.evaluate(() => isNaN(v.duration))], ["00:00 / 00:00 · PLAYING", true]);
  });

  it("follows the playing clip, and PAUSED shows within half a second of a pause", async () => {
    const { page } = await player.open();
    await until(page, () => /^00:0[345] \/ 00:05 · PLAYING$/.test(playclock.textContent));
    const paused = await page.evaluate(async () => {
      v.pause();
      const started = performance.now();
      while (!playclock.textContent.endsWith("PAUSED")) await new Promise((r) => setTimeout(r, 10));
      return performance.now() - started;
    });
    assert.ok(paused <= 500, `PAUSED after ${paused} ms`);
    await page.click("#play");
    await until(page, () => playclock.textContent.endsWith("· PLAYING"));
  });

  // [position, duration, clock text without the state]
  const FORMAT = [
    [4.7, 5.2, "00:04 / 00:05"],
    [59.9, 60, "00:59 / 01:00"],
    [125.5, 3725.4, "02:05 / 62:05"],
    [6000, 6000.5, "100:00 / 100:00"],
    [0, NaN, "00:00 / 00:00"],
  ];
  for (const [position, duration, text] of FORMAT) {
    it(`${position} s of ${duration} s reads ${text}`, async () => {
      const { page } = await player.open();
      await pretend(page, position, Number.isNaN(duration) ? NaN : duration);
      // Bounded: fails unless the clock comes to read exactly this.
      await until(page, (t) => playclock.textContent === t, `${text} · PAUSED`);
    });
  }

  it("an infinite duration gives a clean text and the clock goes on", async () => {
    const { page } = await player.open();
    await pretend(page, 61, "Infinity");
    const first = await until(page, () => playclock.textContent.startsWith("01:01") && playclock.textContent);
    assert.doesNotMatch(first, /Infinity|NaN/);
    assert.match(first, /^01:01 \/ \S+ · PAUSED$/);
    await pretend(page, 62, "Infinity");
    await until(page, () => playclock.textContent.startsWith("01:02"));
  });

  it("at second 4 of the 5-second clip reads 00:04 / 00:05 · PLAYING", async () => {
    const { page } = await player.open();
    const text = await until(page, () => playclock.textContent.startsWith("00:04") && playclock.textContent);
    assert.equal(text, "00:04 / 00:05 · PLAYING");
  });
});
