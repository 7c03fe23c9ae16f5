// The audio track the user chooses: a file with two (English at 440 Hz, the
// default, and French at 880 Hz) gets a select of both; French plays through
// the converter from where the film stood, and is heard (Chromium: the
// dominant frequency of the element's sound); English plays the file again
// as it is. Without a converter the select is there, disabled, and says why.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { BROWSER } from "./driver.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

const dir = tempDir("audiotrack");
const film = path.join(dir, "two.mkv");
before(() => {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=30",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-f", "lavfi", "-i", "sine=frequency=880:duration=30",
    "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
    "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre",
    "-disposition:a:0", "default", "-disposition:a:1", "0", film], { timeout: 120000 });
});

async function openOn(args) {
  const player = await startPlayer([...args, "--media", film]);
  const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
  const opened = await player.open(`theme=github-dark&media=${token}`, { height: 1000, allow: [`${player.origin}/media/${token}`] });
  return { player, ...opened };
}

// The strongest frequency in the element's sound over half a second, in Hz.
const dominant = () =>
  new Promise((resolve) => {
    const context = new AudioContext();
    const source = context.createMediaStreamSource(v.captureStream());
    const analyser = context.createAnalyser();
    analyser.fftSize = 8192;
    source.connect(analyser);
    setTimeout(() => {
      const bins = new Float32Array(analyser.frequencyBinCount);
      analyser.getFloatFrequencyData(bins);
      let best = 0;
      for (let k = 1; k < bins.length; k++) if (bins[k] > bins[best]) best = k;
      context.close();
      resolve((best * context.sampleRate) / analyser.fftSize);
    }, 500);
  });

describe("the audio track", { concurrency: PAGES }, () => {
  it("a select of both; the French one plays from where the film stood, and English again as the file is", async () => {
    const { player, page, requests } = await openOn([]);
    try {
      await until(page, () => !!document.getElementById("audiotrack"), undefined, 20000);
      assert.deepEqual(await page.evaluate(() => [...audiotrack.options].map((o) => o.textContent)), ["English · AAC · default", "French · AAC"]);
      assert.equal(await page.evaluate(() => audiotrack.disabled), false);
      await page.evaluate(() => {
        v.muted = false;
        v.volume = 1;
      });
      await until(page, () => v.currentTime > 3 && !v.paused, undefined, 30000);
      const hear = async (hz) => {
        if (BROWSER !== "chromium") return;
        // Half a second a try, for at most 15 s: the new track may take a moment to sound.
        const heard = [];
        for (let tries = 0; tries < 30; tries++) {
          heard.push(await page.evaluate((s) => eval(`(${s})`)(), dominant.toString()));
          if (Math.abs(heard[heard.length - 1] - hz) < 30) return;
        }
        assert.fail(`${hz} Hz never heard: ${heard.map(Math.round).join(" ")}`);
      };
      await hear(440);
      const before = await page.evaluate(() => v.currentTime);
      await page.selectOption("#audiotrack", "1");
      await until(page, (t) => !v.paused && v.readyState >= 3 && v.currentTime > t, before, 20000);
      const after = await page.evaluate(() => v.currentTime);
      assert.ok(Math.abs(after - before) < 1.5, `${before} then ${after}`);
      assert.ok(requests.some((url) => /\/live\?start=[0-9.]+&video=copy&audio=copy&track=1$/.test(url)), requests.join(" "));
      await hear(880);
      await page.selectOption("#audiotrack", "0");
      await until(page, () => !v.paused && v.readyState >= 3, undefined, 20000);
      await hear(440);
      // Where the browser plays the file as it is, English is the file again.
      if (BROWSER === "chromium") assert.equal(await page.evaluate(() => v.src.startsWith("blob:")), false);
    } finally {
      await player.close();
    }
  });

  it("without a converter the select is disabled and says why", async () => {
    const { player, page } = await openOn(["--no-convert"]);
    try {
      await until(page, () => !!document.getElementById("audiotrack"), undefined, 20000);
      assert.deepEqual(await page.evaluate(() => [audiotrack.disabled, audiotrack.title]), [true, "needs ffmpeg (install it to choose the audio track)"]);
    } finally {
      await player.close();
    }
  });
});
