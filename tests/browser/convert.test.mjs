// Files this browser cannot play as they are play in the page all the same:
// the run's ffmpeg converts them as they play, through MediaSource, with the
// whole duration on the seek bar and seeking past what is converted. Each
// clip is made here, and what this browser plays of it as it is is measured,
// not assumed; a file that plays never starts a converter.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

const SECONDS = 24;
const V = ["-f", "lavfi", "-i", `testsrc2=size=320x240:rate=25:duration=${SECONDS}`];
const A = ["-f", "lavfi", "-i", `sine=frequency=440:duration=${SECONDS}`];
// Keyframes 10 s apart, so that a seek lands between two of them.
const G = ["-g", "250"];
const CLIPS = [
  ["hevc_aac.mkv", ["-c:v", "libx265", "-x265-params", "keyint=250:log-level=error", "-pix_fmt", "yuv420p", "-c:a", "aac"]],
  ["theora_vorbis.ogv", ["-c:v", "libtheora", ...G, "-c:a", "libvorbis"]],
  ["h264_ac3.mkv", ["-c:v", "libx264", ...G, "-pix_fmt", "yuv420p", "-c:a", "ac3"]],
  ["h264_flac.mkv", ["-c:v", "libx264", ...G, "-pix_fmt", "yuv420p", "-c:a", "flac"]],
  ["xvid_mp3.avi", ["-c:v", "mpeg4", "-vtag", "XVID", ...G, "-c:a", "libmp3lame"]],
  ["h264_mp3.avi", ["-c:v", "libx264", ...G, "-pix_fmt", "yuv420p", "-c:a", "libmp3lame"]],
  ["mpeg2_mp2.ts", ["-c:v", "mpeg2video", ...G, "-c:a", "mp2"]],
];

const dir = tempDir("convert");
before(() => {
  for (const [name, args] of CLIPS) execFileSync("ffmpeg", ["-v", "error", "-y", ...V, ...A, ...args, path.join(dir, name)], { timeout: 120000 });
});

async function openOn(file, args = []) {
  const player = await startPlayer([...args, "--", file]);
  const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
  const { page } = await player.open(`theme=github-dark&media=${token}`, { height: 1000, allow: [`${player.origin}/media/${token}`] });
  return { player, page, token };
}

// What the element plays, once it has played 1.2 s (or failed): null after a
// media error, else whether picture and sound decode.
const playing = () =>
  new Promise((resolve) => {
    const start = v.currentTime;
    const until = Date.now() + 15000;
    const verdict = () => {
      if (v.error) return resolve(null);
      if (Date.now() > until) return resolve({ stalled: v.currentTime, picture: v.videoWidth > 0, sound: null });
      if (v.readyState < 2 || v.currentTime - start < 1.2) return setTimeout(verdict, 50);
      const sound = "webkitAudioDecodedByteCount" in v ? v.webkitAudioDecodedByteCount > 0 : "mozHasAudio" in v ? v.mozHasAudio : null;
      resolve({ picture: v.videoWidth > 0, sound });
    };
    verdict();
  });

// The converters running on a file: from /proc, their command lines.
function converters(file) {
  return fs.readdirSync("/proc").filter((pid) => {
    try {
      return /^\d+$/.test(pid) && fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").includes(`file:${file}`);
    } catch {
      return false;
    }
  }).length;
}

describe("what this browser cannot play plays, converted as it plays", { concurrency: PAGES }, () => {
  for (const [name] of CLIPS) {
    it(`${name}: picture and sound, the whole duration, #converting, a seek past what is converted, and no converter left with the page`, async (t) => {
      const file = path.join(dir, name);
      // As it is, with no converter: does it play here?
      const plain = await openOn(file, ["--no-convert"]);
      let asItIs;
      try {
        asItIs = await plain.page.evaluate(playing);
      } finally {
        await plain.player.close();
      }
      const whole = asItIs && asItIs.picture && asItIs.sound !== false;
      t.diagnostic(`${name} in ${process.env.TAMBOUR_BROWSER || "chromium"} as it is: ${asItIs === null ? "media error" : `picture ${asItIs.picture}, sound ${asItIs.sound}`}`);
      const { player, page } = await openOn(file);
      try {
        if (whole) {
          await page.waitForTimeout(2500);
          assert.equal(converters(file), 0, "a file that plays starts no converter");
          assert.equal(await page.evaluate(() => !!document.getElementById("converting")), false);
          return;
        }
        await until(page, () => !!document.getElementById("converting"), undefined, 20000);
        assert.equal(await page.evaluate(() => document.getElementById("converting").getAttribute("role")), "status");
        assert.match(await page.evaluate(() => document.getElementById("converting").textContent), /^Converting .+ as it plays \(this browser cannot play .+\)$/);
        await until(page, () => v.src.startsWith("blob:") && v.currentTime > 0.5, undefined, 20000);
        const seen = await page.evaluate(playing);
        assert.deepEqual(seen && { picture: seen.picture, sound: seen.sound !== false }, { picture: true, sound: true }, "picture and sound");
        assert.ok(Math.abs((await page.evaluate(() => v.duration)) - SECONDS) < 0.5, "the seek bar spans the whole file");
        assert.equal(await page.evaluate(() => !!document.getElementById("mediaproblem")), false);
        // Past what is converted, between two keyframes: it plays on from there.
        await page.evaluate(() => (v.currentTime = 17));
        await until(page, () => !v.seeking && !v.paused && v.currentTime > 17.5, undefined, 20000);
        await page.close();
        const deadline = Date.now() + 3000;
        while (converters(file) > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        assert.equal(converters(file), 0, "closing the page ends its converter");
      } finally {
        await player.close();
      }
    });
  }
});

// A clip whose brightness tells its time (Y = 10 a second): after a seek
// between keyframes 10 s apart, the picture shown must be the frame of the
// element's own time, whether the video is copied (its first frame then the
// keyframe before the seek) or made anew.
describe("after a seek, the picture is the frame of the element's time", { concurrency: PAGES }, () => {
  const lit = ["-f", "lavfi", "-i", "color=c=black:size=160x120:rate=25:duration=24,format=yuv420p,geq=lum='16+T*8':cb=128:cr=128"];
  const KINDS = [
    ["lit_h264_ac3.mkv", [...lit, ...A, "-c:v", "libx264", "-g", "250", "-pix_fmt", "yuv420p", "-c:a", "ac3"]],
    ["lit_hevc_aac.mkv", [...lit, ...A, "-c:v", "libx265", "-x265-params", "keyint=250:log-level=error", "-pix_fmt", "yuv420p", "-c:a", "aac"]],
  ];
  before(() => {
    for (const [name, args] of KINDS) execFileSync("ffmpeg", ["-v", "error", "-y", ...args, path.join(dir, name)], { timeout: 120000 });
  });
  for (const [name] of KINDS) {
    it(name, async (t) => {
      const { player, page } = await openOn(path.join(dir, name));
      try {
        await until(page, () => v.readyState >= 3 && v.currentTime > 0.3 && !v.paused, undefined, 20000);
        // Past the judgement, then to 17 s: between the keyframes at 10 s and 20 s.
        await page.waitForTimeout(1500);
        await page.evaluate(() => (v.currentTime = 17));
        await until(page, () => !v.seeking && !v.paused && v.readyState >= 3 && v.currentTime > 17.3, undefined, 20000);
        const seen = await page.evaluate(() => {
          v.pause();
          const canvas = document.createElement("canvas");
          canvas.width = 16;
          canvas.height = 12;
          const context = canvas.getContext("2d");
          context.drawImage(v, 0, 0, 16, 12);
          const pixels = context.getImageData(0, 0, 16, 12).data;
          let sum = 0;
          for (let i = 0; i < pixels.length; i += 4) sum += pixels[i];
          return { time: v.currentTime, brightness: sum / (pixels.length / 4), converted: v.src.startsWith("blob:") };
        });
        if (!seen.converted) {
          t.diagnostic(`${name} plays as it is here: no converter's times to check`);
          return;
        }
        // Y = 16 + 8 T, shown as (Y - 16) * 255 / 219.
        const shown = seen.brightness * 219 / 255 / 8;
        assert.ok(Math.abs(shown - seen.time) < 1, `the picture is of ${shown.toFixed(2)} s at the element's ${seen.time.toFixed(2)} s (converted: ${seen.converted})`);
      } finally {
        await player.close();
      }
    });
  }
});
