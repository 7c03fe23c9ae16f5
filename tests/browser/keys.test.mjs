// The keys every player answers: each as listed, none in a field or on the
// video, space and Enter left to a focused button, no scrolling, and the
// number keys only where the duration is known.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

// Presses the key with the focus on nothing in particular (the page's body).
async function pressOnPage(page, key) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.press("body", key);
}

describe("the keys", { concurrency: PAGES }, () => {
  let player;
  before(async () => {
    const file = path.join(tempDir("keys"), "long.webm");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=40",
      "-f", "lavfi", "-i", "sine=frequency=440:duration=40", "-c:v", "libvpx", "-b:v", "100k", "-c:a", "libvorbis", file], { timeout: 120000 });
    player = await startPlayer(["--media", file]);
  });
  after(() => player?.close());

  // A page whose video is loaded, paused at 20 s, at volume 0.5 and speed 1.
  async function ready() {
    const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
    const opened = await player.open(`theme=github-dark&media=${token}`, { height: 500, allow: [`${player.origin}/media/${token}`] });
    const { page } = opened;
    await until(page, () => v.duration > 39 && v.readyState >= 1, undefined, 20000);
    await page.evaluate(() => {
      v.pause();
      v.currentTime = 20;
      v.volume = 0.5;
      vol.value = "0.5";
    });
    await until(page, () => Math.abs(v.currentTime - 20) < 0.01 && !v.seeking);
    return page;
  }
  const state = () => ({ paused: v.paused, time: Math.round(v.currentTime), volume: v.volume, vol: Number(vol.value), muted: v.muted, speed: speed.value, rate: v.playbackRate });

  // [key, what changes from the ready state]
  const KEYS = [
    [" ", { paused: false }],
    ["k", { paused: false }],
    ["j", { time: 10 }],
    ["ArrowLeft", { time: 10 }],
    ["l", { time: 30 }],
    ["ArrowRight", { time: 30 }],
    ["ArrowUp", { volume: 0.55, vol: 0.55 }],
    ["ArrowDown", { volume: 0.45, vol: 0.45 }],
    ["m", { muted: false }], // the page starts the video muted
    ["<", { speed: ".5", rate: 0.5 }],
    [">", { speed: "1.5", rate: 1.5 }],
    ["0", { time: 0 }],
    ["3", { time: 12 }],
    ["9", { time: 36 }],
    ["x", {}],
  ];
  for (const [key, change] of KEYS) {
    it(`${JSON.stringify(key)}: ${JSON.stringify(change)}; in the URL field: nothing`, async () => {
      const page = await ready();
      const before = await page.evaluate(state);
      if (key === "9") await page.evaluate(() => (v.currentTime = 1)); // 9 must move it
      await pressOnPage(page, key);
      await until(page, ([want, from]) => {
        const now = { paused: v.paused, time: Math.round(v.currentTime), volume: v.volume, vol: Number(vol.value), muted: v.muted, speed: speed.value, rate: v.playbackRate };
        const expected = { ...from, ...want };
        // Playing moves the clock on: a key that starts play is judged by paused alone.
        if (!now.paused) now.time = expected.time;
        return JSON.stringify(now) === JSON.stringify(expected);
      }, [change, before]).catch(async () => assert.fail(`after ${key}: ${JSON.stringify(await page.evaluate(state))}`));
      // The same key typed into the URL field only types.
      const again = await ready();
      const untouched = await again.evaluate(state);
      await again.press("#url", key);
      await again.waitForTimeout(300);
      assert.deepEqual(await again.evaluate(state), untouched);
    });
  }

  it("f asks for fullscreen, as the button does, and a second f leaves it", async () => {
    const page = await ready();
    await pressOnPage(page, "f");
    assert.equal(await until(page, () => document.fullscreenElement && document.fullscreenElement.id), "stage");
    await pressOnPage(page, "f");
    await until(page, () => !document.fullscreenElement);
    await pressOnPage(page, "f");
    assert.equal(await until(page, () => document.fullscreenElement && document.fullscreenElement.id), "stage");
  });

  it("with the focus on a button, space and Enter are the button's, the other keys act; space toggles once", async () => {
    const page = await ready();
    // Whether the page's handler kept each key from its default, seen after it.
    await page.evaluate(() => {
      window.kept = [];
      window.addEventListener("keydown", (event) => kept.push(`${event.key}:${event.defaultPrevented}`));
    });
    await page.press("#play", " ");
    await until(page, () => !v.paused);
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => v.paused), false, "space on play toggled once: it plays");
    await page.evaluate(() => {
      v.pause();
      v.currentTime = 20;
    });
    await until(page, () => Math.abs(v.currentTime - 20) < 0.01 && !v.seeking);
    await page.press("#back", "Enter");
    await page.waitForTimeout(300);
    // The browser clicks the button (once: 10 s back); a driver that sends no click leaves it at 20.
    const time = await page.evaluate(() => Math.round(v.currentTime));
    assert.ok([10, 20].includes(time), `at ${time}`);
    await page.press("#back", "l"); // another key acts
    await until(page, (t) => Math.round(v.currentTime) === t + 10, time);
    assert.deepEqual(await page.evaluate(() => kept), [" :false", "Enter:false", "l:true"]);
  });

  it("space does not scroll the page; on the video the keys are its own", async () => {
    const page = await ready();
    await page.evaluate(() => window.scrollTo(0, 0));
    await pressOnPage(page, " ");
    await until(page, () => !v.paused);
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    await page.evaluate(() => v.pause());
    await page.evaluate(() => v.focus());
    const before = await page.evaluate(() => speed.value);
    await page.press("#v", ">");
    assert.equal(await page.evaluate(() => speed.value), before);
  });

  it("the number keys do nothing on a live stream", async () => {
    const page = await ready();
    await page.evaluate(() => Object.defineProperty(v, "duration", { get: () => Infinity }));
    await pressOnPage(page, "5");
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => Math.round(v.currentTime)), 20);
  });
});
