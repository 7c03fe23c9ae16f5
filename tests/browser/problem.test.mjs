// A file that does not play says why: for each kind of clip, made here by
// ffmpeg, the test finds out from the video element, as the page does,
// which tracks this browser plays; where one does not, the page names it
// (and no track that plays), and its command makes a file that plays.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

const V = ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15:duration=3"];
const A = ["-f", "lavfi", "-i", "sine=frequency=440:duration=3"];
// [file, ffmpeg's arguments, the probe's names of its video and sound]
const CLIPS = [
  ["h264_aac.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"], "H.264", "AAC"],
  ["vp9_opus.webm", ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-c:a", "libopus"], "VP9", "Opus"],
  ["h264_aac.mkv", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"], "H.264", "AAC"],
  ["hevc_aac.mp4", ["-c:v", "libx265", "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-c:a", "aac"], "HEVC", "AAC"],
  ["h264_ac3.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "ac3"], "H.264", "AC-3"],
  ["theora_vorbis.ogv", ["-c:v", "libtheora", "-c:a", "libvorbis"], "Theora", "Vorbis"],
  ["xvid_mp3.avi", ["-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"], "MPEG-4 Part 2", "MP3"],
];

function makeClip(dir, name, args) {
  const file = path.join(dir, name);
  execFileSync("ffmpeg", ["-v", "error", "-y", ...V, ...A, ...args, file], { timeout: 120000 });
  return file;
}

// Opens the page on a server playing the file: { player, page, loadedAt }.
// Without a converter (--no-convert): the message, its command and the install line.
async function openOn(file) {
  const player = await startPlayer(["--no-convert", "--media", file]);
  const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
  const { page } = await player.open(`theme=github-dark&media=${token}`, { allow: [`${player.origin}/media/${token}`] });
  return { player, page, loadedAt: Date.now() };
}

// What this browser plays of the file, seen from the video element: null
// when the element failed; otherwise whether a picture and sound decode.
const playing = () =>
  new Promise((resolve) => {
    const verdict = () => {
      if (v.error) return resolve(null);
      if (v.readyState < 2 || (v.currentTime < 1.2 && !v.ended)) return setTimeout(verdict, 50);
      const sound = "webkitAudioDecodedByteCount" in v ? v.webkitAudioDecodedByteCount > 0 : "mozHasAudio" in v ? v.mozHasAudio : null;
      resolve({ picture: v.videoWidth > 0, sound });
    };
    verdict();
  });

describe("a file that does not play says why", { concurrency: PAGES }, () => {
  const dir = tempDir("problem");
  const made = {};
  before(() => {
    for (const [name, args] of CLIPS) made[name] = makeClip(dir, name, args);
  });

  for (const [name, , videoName, audioName] of CLIPS) {
    it(`${name}: a message where a track does not play, naming it alone; its command makes a file that plays`, async (t) => {
      const { player, page, loadedAt } = await openOn(made[name]);
      let converted = null;
      try {
        const seen = await page.evaluate(playing);
        const failing = seen === null ? [videoName, audioName] : [!seen.picture && videoName, seen.sound === false && audioName].filter(Boolean);
        const playingNames = [videoName, audioName].filter((n) => !failing.includes(n));
        // What this browser played: the README's table of what plays where comes from these lines.
        t.diagnostic(`${name} in ${process.env.TAMBOUR_BROWSER || "chromium"}: ${seen === null ? "media error" : `picture ${seen.picture}, sound ${seen.sound}`}`);
        if (failing.length === 0) {
          await page.waitForTimeout(1500);
          assert.equal(await page.evaluate(() => !!document.getElementById("mediaproblem")), false, "no message for a file that plays");
          return;
        }
        await until(page, () => !!document.getElementById("mediaproblem"), undefined, Math.max(1000, 5000 - (Date.now() - loadedAt) + 2000));
        const message = await page.evaluate(() => ({
          text: document.querySelector("#mediaproblem p").textContent,
          command: document.querySelector("#mediaproblem input").value,
          role: document.getElementById("mediaproblem").getAttribute("role"),
        }));
        assert.equal(message.role, "alert");
        assert.equal(await page.evaluate(() => document.getElementById("installline").textContent), "Install ffmpeg to play it here: sudo apt install ffmpeg");
        for (const n of failing) assert.ok(message.text.includes(n), `${message.text} names ${n}`);
        for (const n of playingNames) assert.ok(!message.text.includes(n), `${message.text} does not name ${n}, which plays`);
        assert.match(message.command, /^ffmpeg -n -i '\.\/.*' .* '\.\/.*\.converted\.mp4'$/);
        // In a folder of its own: two clips here differ only in their extension.
        const work = tempDir("convert");
        fs.copyFileSync(made[name], path.join(work, name));
        execFileSync("sh", ["-c", message.command.replace(/^ffmpeg /, "ffmpeg -v error ")], { cwd: work, timeout: 120000 });
        converted = await openOn(path.join(work, name.replace(/\.[^.]+$/, ".converted.mp4")));
        const after = await converted.page.evaluate(playing);
        assert.deepEqual(after && { picture: after.picture, sound: after.sound !== false }, { picture: true, sound: true }, "the converted file plays");
        await until(converted.page, () => v.currentTime > 2.5 || v.ended, undefined, 15000);
        assert.equal(await converted.page.evaluate(() => !!document.getElementById("mediaproblem")), false);
      } finally {
        await player.close();
        await converted?.player.close();
      }
    });
  }

  it("the close button hides the message; a name that is markup shows as text", async () => {
    const hostile = path.join(tempDir("hostile"), "<img src=x onerror=alert(1)>.avi");
    fs.copyFileSync(made["xvid_mp3.avi"], hostile);
    const { player, page } = await openOn(hostile);
    try {
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 10000);
      assert.ok((await page.evaluate(() => document.querySelector("#mediaproblem p").textContent)).includes("<img src=x onerror=alert(1)>.avi"));
      assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
      await page.click("#mediaproblemclose");
      assert.equal(await page.evaluate(() => !!document.getElementById("mediaproblem")), false);
    } finally {
      await player.close();
    }
  });

  it("a name the shell or a terminal would act on: the server's quoting, what to run it in, and the command makes the file alone", async () => {
    const own = tempDir("quoted");
    const name = "it's $(touch PWNED) \x1b[2J.avi";
    fs.copyFileSync(made["xvid_mp3.avi"], path.join(own, name));
    const { player, page } = await openOn(path.join(own, name));
    try {
      await until(page, () => !!document.getElementById("mediaproblem"), undefined, 10000);
      const shown = await page.evaluate(() => ({
        lead: document.getElementById("commandlead")?.textContent,
        command: document.querySelector("#mediaproblem input").value,
      }));
      assert.equal(shown.lead, "in bash or zsh:");
      assert.match(shown.command, /^ffmpeg -n -i \$'\.\/it\\'s \$\(touch PWNED\) \\x1B\[2J\.avi' .* \$'\.\/it\\'s \$\(touch PWNED\) \\x1B\[2J\.converted\.mp4'$/);
      execFileSync("bash", ["-c", shown.command.replace(/^ffmpeg /, "ffmpeg -v error ")], { cwd: own, timeout: 120000 });
      assert.deepEqual(fs.readdirSync(own).sort(), [name, "it's $(touch PWNED) \x1b[2J.converted.mp4"].sort());
    } finally {
      await player.close();
    }
  });

  it("the unmute button unmutes and goes away", async () => {
    const { player, page } = await openOn(made["vp9_opus.webm"]);
    try {
      await until(page, () => !!document.getElementById("unmute"));
      assert.equal(await page.evaluate(() => [document.getElementById("unmute").textContent, v.muted].join()), "Click for sound,true");
      await page.click("#unmute");
      await until(page, () => !v.muted && !document.getElementById("unmute"));
    } finally {
      await player.close();
    }
  });
});

describe("no message without the user's media", { concurrency: PAGES }, () => {
  let player;
  before(async () => (player = await startPlayer([])));
  after(() => player?.close());
  for (const query of ["theme=github-dark", "theme=github-dark&media=0123456789ABCDEF0123456789abcdef"]) {
    it(query, async () => {
      const { page } = await player.open(query);
      await until(page, () => !v.paused && v.currentTime > 1.5);
      assert.deepEqual(await page.evaluate(() => [!!document.getElementById("mediaproblem"), !!document.getElementById("unmute")]), [false, false]);
    });
  }
});
