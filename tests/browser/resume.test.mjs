// Where the user stopped, and what they chose: after a reload the film goes
// on where it was paused, with the subtitle track, its delay and the audio
// track chosen, and says so with a button to start over; Z and X shift the
// showing track's cues by 100 ms, said in a status.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { startPlayer, until } from "./player.mjs";

const dir = tempDir("resume");
const film = path.join(dir, "film.mkv");
const srt = (text) => `1\n00:00:19,000 --> 00:00:30,000\n${text}\n`;
before(() => {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=40",
    "-f", "lavfi", "-i", "sine=frequency=440:duration=40", "-f", "lavfi", "-i", "sine=frequency=880:duration=40",
    "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac",
    "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre", "-disposition:a:1", "0", film], { timeout: 120000 });
  fs.writeFileSync(path.join(dir, "film.en.srt"), srt("English line"));
  fs.writeFileSync(path.join(dir, "film.fr.srt"), srt("Ligne française"));
});

describe("where the user stopped", () => {
  it("a reload goes on there with the choices, says so, and starts over on request; Z and X shift the cues", async () => {
    const player = await startPlayer(["--media", film]);
    try {
      const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
      const { page, responses } = await player.open(`theme=github-dark&media=${token}`, { height: 1000, allow: [`${player.origin}/media/${token}`] });
      const ready = async () => {
        await until(page, () => !!document.getElementById("audiotrack") && !!document.getElementById("cc") && v.textTracks.length === 2, undefined, 20000);
        await until(page, () => v.readyState >= 2, undefined, 30000);
      };
      await ready();
      assert.equal(await page.evaluate(() => document.getElementById("resumed")), null);
      await page.evaluate(() => {
        v.currentTime = 20;
      });
      await until(page, () => v.currentTime > 20.5 && !v.paused, undefined, 30000);
      await page.click("#cc"); // French, the second
      await page.selectOption("#audiotrack", "1");
      await until(page, () => v.currentTime > 21 && !v.paused && v.readyState >= 3, undefined, 30000);
      await page.evaluate(() => document.activeElement.blur());
      for (let k = 0; k < 3; k++) await page.press("body", "x");
      assert.equal(await page.textContent("#subtitledelay"), "Subtitle delay +0.3 s");
      const cueStart = () => {
        const track = [...v.textTracks].find((t) => t.mode === "showing");
        return track && track.cues && track.cues.length ? [track.label, Math.round(track.cues[0].startTime * 1000)] : null;
      };
      await until(page, (s) => JSON.stringify(eval(`(${s})`)()) === JSON.stringify(["French", 19300]), cueStart.toString());
      const puts = () => responses.filter((r) => r.url.endsWith("/resume") && r.status === 204).length;
      const before = puts();
      await page.evaluate(() => v.pause());
      const pausedAt = await page.evaluate(() => v.currentTime);
      const deadline = Date.now() + 10000;
      while (puts() === before && Date.now() < deadline) await page.waitForTimeout(50);
      assert.ok(puts() > before, "the pause is saved");
      await until(page, () => !document.getElementById("subtitledelay"), undefined, 5000);

      await page.reload();
      await ready();
      await until(page, () => !!document.getElementById("resumed"), undefined, 30000);
      assert.equal(await page.textContent("#resumed"), `Resumed at 0:${String(Math.floor(pausedAt)).padStart(2, "0")} Start over`);
      assert.equal(await page.evaluate(() => resumed.getAttribute("role")), "status");
      await until(page, (t) => Math.abs(v.currentTime - t) < 1.5, pausedAt, 30000);
      await until(page, () => audiotrack.value === "1", undefined, 20000);
      assert.equal(await page.textContent("#cc"), "CC: French");
      await until(page, (s) => JSON.stringify(eval(`(${s})`)()) === JSON.stringify(["French", 19300]), cueStart.toString());

      await page.evaluate(() => document.activeElement.blur());
      for (let k = 0; k < 2; k++) await page.press("body", "z");
      assert.equal(await page.textContent("#subtitledelay"), "Subtitle delay +0.1 s");
      await until(page, (s) => JSON.stringify(eval(`(${s})`)()) === JSON.stringify(["French", 19100]), cueStart.toString());

      await page.click("#startover");
      await until(page, () => v.currentTime < 3 && !document.getElementById("resumed"), undefined, 30000);
    } finally {
      await player.close();
    }
  });
});
