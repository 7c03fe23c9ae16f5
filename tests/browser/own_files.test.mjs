// The page as a player of the user's files, at 1440 × 1000: a message at the
// top of the stage and in view; each entry's messages its own; a label and a
// status line that say what the video does; the sound button only where sound
// plays; the list beside the picture, with its marks; the user's texts
// instead of the demo's; the volume, Copy, and icons that need no emoji font.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

// Clips of 30 s, so that no list moves on by itself while a test looks.
const V = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=30"];
const A = ["-f", "lavfi", "-i", "sine=frequency=440:duration=30"];
const CLIPS = {
  "vp8.webm": ["-c:v", "libvpx", "-b:v", "100k", "-c:a", "libvorbis"],
  "ac3.mp4": ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "ac3"],
  "xvid.avi": ["-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"],
};
const LONG = `${"a very long name of a holiday film ".repeat(6)}end.webm`;

const dir = tempDir("own-files");
const clip = (name) => path.join(dir, name);

// The page on a server playing the files: { player, page }.
// Without a converter, so that what cannot play shows its message; with
// held, the first file itself is never answered.
async function openOn(files, size = { width: 1440, height: 1000 }, held = false) {
  const player = await startPlayer(["--no-convert", "--", ...files]);
  const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
  const first = `${player.origin}/media/${token}`;
  const { page } = await player.open(`theme=github-dark&media=${token}`, { ...size, allow: [first], hold: held ? [first] : [] });
  return { player, page };
}

// Whether the box of the element (a selector) lies in the viewport.
const inViewport = (selector) => {
  const r = document.querySelector(selector).getBoundingClientRect();
  return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && r.height > 0;
};
// Waits until the stage label and the status line under the stage say so.
const saying = (page, label, status) =>
  until(page, ([l, s]) => document.querySelector("#stage .playing").textContent === l && document.getElementById("playclock").textContent.endsWith(` · ${s}`), [label, status], 15000);

before(() => {
  for (const [name, args] of Object.entries(CLIPS)) {
    execFileSync("ffmpeg", ["-v", "error", "-y", ...V, ...A, ...args, clip(name)], { timeout: 120000 });
  }
  fs.copyFileSync(clip("vp8.webm"), clip(LONG));
  fs.copyFileSync(clip("vp8.webm"), clip("good.webm"));
});
// The AC-3 file (a message), a good one, one that fails, a good one.
const LIST = ["ac3.mp4", "vp8.webm", "xvid.avi", "good.webm"].map(clip);

describe("one file", { concurrency: PAGES }, () => {
  it("a file that fails: the message in view at the top of the stage; the label and the status line say it cannot play; no sound button", async () => {
    const { player, page } = await openOn([clip("xvid.avi")]);
    try {
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 15000);
      assert.ok(await page.evaluate(inViewport, "#mediaproblem"), "the message is in view");
      const offset = await page.evaluate(() => document.getElementById("mediaproblem").getBoundingClientRect().top - stage.getBoundingClientRect().top);
      assert.ok(offset < 100, `the message stands at the top of the stage (${offset} px down)`);
      await saying(page, "✕ CANNOT PLAY xvid.avi", "CANNOT PLAY");
      assert.equal(await page.evaluate(() => !!document.getElementById("unmute")), false);
    } finally {
      await player.close();
    }
  });

  it("AC-3 sound: the picture plays, the message is in view, the sound button never shows; a file from the file control takes their place", async () => {
    const { player, page } = await openOn([clip("ac3.mp4")]);
    try {
      await page.evaluate(() => {
        window.sawUnmute = !!document.getElementById("unmute");
        new MutationObserver(() => (window.sawUnmute ||= !!document.getElementById("unmute"))).observe(document.body, { childList: true, subtree: true });
      });
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 15000);
      assert.ok(await page.evaluate(inViewport, "#mediaproblem"), "the message is in view");
      await page.waitForTimeout(500);
      await saying(page, "▶ PLAYING ac3.mp4", "PLAYING");
      assert.equal(await page.evaluate(() => window.sawUnmute), false);
      // Another file from the file control: the message goes, the label names it.
      await page.setInputFiles("#file", { name: "mine.webm", mimeType: "video/webm", buffer: fs.readFileSync(clip("vp8.webm")) });
      await saying(page, "▶ PLAYING mine.webm", "PLAYING");
      assert.equal(await page.evaluate(() => !!document.getElementById("mediaproblem")), false);
    } finally {
      await player.close();
    }
  });

  it("playing, then paused: the label and the status line follow; the volume starts at the slider's; the sound button shows", async () => {
    const { player, page } = await openOn([clip("vp8.webm")]);
    try {
      assert.deepEqual(await page.evaluate(() => [v.volume, Number(vol.value)]), [0.8, 0.8]);
      await saying(page, "▶ PLAYING vp8.webm", "PLAYING");
      await until(page, () => !!document.getElementById("unmute"));
      await page.evaluate(() => v.pause());
      await saying(page, "❚❚ PAUSED vp8.webm", "PAUSED");
      assert.equal(await page.evaluate(() => !!document.getElementById("mediaproblem")), false);
    } finally {
      await player.close();
    }
  });

  it("a file that does not come: the label and the status line say it is loading", async () => {
    const { player, page } = await openOn([clip("vp8.webm")], undefined, true);
    try {
      await saying(page, "… LOADING vp8.webm", "LOADING");
    } finally {
      await player.close();
    }
  });

  it("a long name keeps the label on one line, cut, the whole name in its title, clear of the video's controls and the sound button", async () => {
    const { player, page } = await openOn([clip(LONG)]);
    try {
      await until(page, () => !!document.getElementById("unmute") && !v.paused, undefined, 15000);
      const seen = await page.evaluate(() => {
        const l = document.querySelector("#stage .playing");
        const box = l.getBoundingClientRect();
        const video = v.getBoundingClientRect();
        const sound = document.getElementById("unmute").getBoundingClientRect();
        return {
          title: l.title,
          lines: Math.round((box.height - parseFloat(getComputedStyle(l).paddingTop) - parseFloat(getComputedStyle(l).paddingBottom)) / (1.2 * parseFloat(getComputedStyle(l).fontSize))),
          cut: l.scrollWidth > l.clientWidth,
          overflow: getComputedStyle(l).textOverflow,
          clearOfControls: box.bottom <= video.bottom - 48,
          clearOfSound: box.right <= sound.left,
        };
      });
      assert.deepEqual(seen, { title: LONG, lines: 1, cut: true, overflow: "ellipsis", clearOfControls: true, clearOfSound: true });
    } finally {
      await player.close();
    }
  });

  it("the sources list names the file and its tracks, the note line the keys; the demo's texts only for the demo", async () => {
    const { player, page } = await openOn([clip("vp8.webm")]);
    try {
      const size = fs.statSync(clip("vp8.webm")).size;
      const texts = () => ({ sources: [...document.querySelectorAll("#equnique li")].map((li) => li.textContent), note: document.getElementById("note").textContent });
      await until(page, () => document.querySelectorAll("#equnique li").length === 2);
      const own = await page.evaluate(texts);
      assert.deepEqual(own.sources, [`vp8.webm (video/webm, ${size} bytes)`, "Tracks: VP8 video 160x120, Vorbis audio"]);
      assert.match(own.note, /^Keys: /);
      const demo = await player.open("theme=github-dark");
      const theirs = await demo.page.evaluate(texts);
      assert.match(theirs.sources[0], /^Source 1: MDN Flower CC0 — /);
      assert.match(theirs.sources[1], /^Source 2: Big Buck Bunny /);
      assert.match(theirs.note, /^Load a local file or paste a video\/YouTube URL below\./);
      assert.equal(await demo.page.evaluate(() => v.volume), 1, "the demo keeps the browser's volume");
    } finally {
      await player.close();
    }
  });

  it("Copy says Copied for 2 s, or Copy failed where the clipboard is refused", async () => {
    const { player, page } = await openOn([clip("xvid.avi")]);
    try {
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 15000);
      await page.evaluate(() => {
        window.copies = 0;
        document.addEventListener("copy", () => window.copies++);
      });
      const copy = "#mediaproblem input + button";
      await page.click(copy);
      assert.deepEqual(await page.evaluate((c) => [document.querySelector(c).textContent, window.copies], copy), ["Copied", 1]);
      await page.waitForTimeout(1500);
      assert.equal(await page.textContent(copy), "Copied");
      await until(page, (c) => document.querySelector(c).textContent === "Copy", copy, 2000);
      await page.evaluate(() => {
        document.execCommand = () => false;
        Object.defineProperty(navigator, "clipboard", { value: { writeText: () => Promise.reject(new Error("refused")) } });
      });
      await page.click(copy);
      await until(page, (c) => document.querySelector(c).textContent === "Copy failed", copy, 2000);
    } finally {
      await player.close();
    }
  });
});

describe("a list", { concurrency: PAGES }, () => {
  const currentIs = (page, i) => until(page, (i) => document.querySelectorAll("#playlist li")[i]?.getAttribute("aria-current") === "true" && !v.paused && v.currentTime > 0.3, i, 20000);

  it("beside the picture on a wide window and under it on a narrow one, never over it", async () => {
    for (const [width, beside] of [[1440, true], [800, false]]) {
      const { player, page } = await openOn(LIST, { width, height: 1000 });
      try {
        await until(page, () => document.querySelectorAll("#playlist li").length === 4 && v.readyState >= 1);
        const seen = await page.evaluate(() => {
          const list = document.getElementById("playlist").getBoundingClientRect();
          const video = v.getBoundingClientRect();
          const apart = list.right <= video.left || list.left >= video.right || list.bottom <= video.top || list.top >= video.bottom;
          return { apart, beside: list.left >= video.right, under: list.top >= video.bottom, inStage: stage.contains(document.getElementById("playlist")) };
        });
        assert.deepEqual(seen, { apart: true, beside, under: !beside, inStage: false }, `at ${width} px`);
        // Each entry with its duration, from the probe.
        const lengths = await until(page, () => document.querySelectorAll("#playlist .length").length === 4 && [...document.querySelectorAll("#playlist .length")].map((l) => l.textContent));
        assert.deepEqual(lengths, ["0:30", "0:30", "0:30", "0:30"]);
      } finally {
        await player.close();
      }
    }
  });

  it("a message goes with its entry, both ways past one that cannot play, and comes back with it; the marks of the current entry and of the one that failed", async () => {
    const { player, page } = await openOn(LIST);
    const message = () => page.evaluate(() => !!document.getElementById("mediaproblem"));
    try {
      await currentIs(page, 0);
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 15000);
      await page.click("#next");
      await currentIs(page, 1);
      assert.equal(await message(), false, "gone with the AC-3 entry");
      await page.waitForTimeout(1500);
      assert.equal(await message(), false, "the good file is judged anew: nothing to say");
      await page.click("#next");
      await currentIs(page, 3); // past the AVI, which fails
      await page.waitForTimeout(1500);
      assert.equal(await message(), false, "nothing of the AVI stays");
      const marks = await page.evaluate(() => {
        const li = [...document.querySelectorAll("#playlist li")];
        const accent = getComputedStyle(document.querySelector(".badge")).backgroundColor;
        const box = document.getElementById("playlist").getBoundingClientRect();
        const r = li[3].getBoundingClientRect();
        return {
          current: [li[3].textContent.startsWith("▶ "), getComputedStyle(li[3]).color === accent, r.top >= box.top && r.bottom <= box.bottom],
          others: li.filter((_, i) => i !== 3).map((e) => e.textContent.includes("▶")),
          failed: [li[2].title, li[2].querySelector(".why").textContent === ` — ${li[2].title}`, Number(getComputedStyle(li[2]).opacity) < 1],
          good: [li[1].title, Number(getComputedStyle(li[1]).opacity)],
        };
      });
      assert.deepEqual(marks.current, [true, true, true]);
      assert.deepEqual(marks.others, [false, false, false]);
      assert.ok(marks.failed[0], "the failed entry has its reason as its title");
      assert.deepEqual(marks.failed.slice(1), [true, true]);
      assert.deepEqual(marks.good, ["", 1]);
      await page.click("#prev");
      await currentIs(page, 1); // back past the AVI
      await page.waitForTimeout(1500);
      assert.equal(await message(), false);
      await page.click("#prev");
      await currentIs(page, 0);
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 15000);
    } finally {
      await player.close();
    }
  });

  it("icons are drawn, not taken from an emoji font: no pictographic character but ▶ in the page", async () => {
    const { player, page } = await openOn(LIST);
    try {
      await until(page, () => !!document.getElementById("next"));
      await page.click("#next"); // to a file whose sound plays
      await until(page, () => !!document.getElementById("unmute"), undefined, 20000);
      const seen = await page.evaluate(() => ({
        emoji: [...document.documentElement.outerHTML.matchAll(/[\p{Extended_Pictographic}\uFE0F]/gu)].map((m) => m[0]).filter((c) => c !== "▶"),
        drawn: ["prev", "next", "unmute"].map((id) => [document.getElementById(id).textContent, !!document.querySelector(`#${id} svg`)]),
      }));
      assert.deepEqual(seen, { emoji: [], drawn: [["Prev", true], ["Next", true], ["Click for sound", true]] });
    } finally {
      await player.close();
    }
  });
});
