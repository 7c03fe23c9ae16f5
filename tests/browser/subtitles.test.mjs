// Subtitles in the page: a clip with an .srt and a .fr.vtt beside it shows
// the first as a showing text track whose cue is active at its time; the CC
// control cycles off, first, second, off; without subtitle files there are
// no tracks and no CC.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

function makeClip(file) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=6",
    "-c:v", "libvpx", "-b:v", "100k", file], { timeout: 60000 });
}

describe("subtitles in the page", { concurrency: PAGES }, () => {
  let withSubs;
  let without;
  before(async () => {
    const dir = tempDir("subs");
    makeClip(path.join(dir, "clip.webm"));
    fs.writeFileSync(path.join(dir, "clip.srt"), "1\r\n00:00:00,500 --> 00:00:05,500\r\n<i>Hello</i> &amp; welcome\r\n");
    fs.writeFileSync(path.join(dir, "clip.fr.vtt"), "WEBVTT\n\n00:00.500 --> 00:05.500\nBonjour\n");
    withSubs = await startPlayer(["--media", path.join(dir, "clip.webm")]);
    const bare = tempDir("nosubs");
    makeClip(path.join(bare, "plain.webm"));
    without = await startPlayer(["--media", path.join(bare, "plain.webm")]);
  });
  after(async () => {
    await withSubs?.close();
    await without?.close();
  });

  const open = (player) => {
    const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
    return player.open(`theme=github-dark&media=${token}`, { allow: [`${player.origin}/media/${token}`] });
  };
  // The label of the showing track and its active cues' text.
  const showing = () => {
    const track = [...v.textTracks].find((t) => t.mode === "showing");
    return track ? [track.label, [...(track.activeCues || [])].map((cue) => cue.text).join("|")] : ["off", ""];
  };

  it("the first is shown, its cue active at its time; CC cycles", async () => {
    const { page } = await open(withSubs);
    await until(page, () => v.textTracks.length === 2 && !!document.getElementById("cc"), undefined, 15000);
    // In natural order: clip.fr.vtt before clip.srt.
    assert.deepEqual(await page.evaluate(() => [...v.textTracks].map((t) => [t.kind, t.label, t.language])), [
      ["subtitles", "French", "fr"],
      ["subtitles", "clip.srt", ""],
    ]);
    assert.equal(await page.evaluate(() => cc.previousElementSibling.id), "fs");
    await until(page, () => v.currentTime > 1 && !v.paused, undefined, 15000);
    await page.evaluate(() => v.pause());
    await until(page, (s) => eval(`(${s})`)()[1] !== "", showing.toString());
    assert.deepEqual(await page.evaluate((s) => eval(`(${s})`)(), showing.toString()), ["French", "Bonjour"]);
    assert.equal(await page.textContent("#cc"), "CC: French");
    await page.click("#cc");
    // The SRT's cue as WebVTT gives it: its tag kept, its "&" escaped.
    await until(page, (s) => eval(`(${s})`)()[0] === "clip.srt" && eval(`(${s})`)()[1] !== "", showing.toString());
    assert.deepEqual(await page.evaluate((s) => eval(`(${s})`)(), showing.toString()), ["clip.srt", "<i>Hello</i> &amp;amp; welcome"]);
    assert.equal(await page.textContent("#cc"), "CC: clip.srt");
    await page.click("#cc");
    assert.deepEqual(await page.evaluate((s) => eval(`(${s})`)(), showing.toString()), ["off", ""]);
    assert.equal(await page.textContent("#cc"), "CC: off");
    await page.click("#cc");
    assert.equal(await page.textContent("#cc"), "CC: French");
  });

  it("subtitles inside the file are listed with the command that writes them beside it", async () => {
    const dir = tempDir("inner");
    const srt = path.join(dir, "inner.srt");
    fs.writeFileSync(srt, "1\n00:00:00,500 --> 00:00:05,000\nInside\n");
    const file = path.join(dir, "movie.mkv");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-i", srt,
      "-map", "0", "-map", "1", "-c:v", "libvpx", "-c:s", "srt", "-metadata:s:s:0", "language=ger", file], { timeout: 60000 });
    const player = await startPlayer(["--media", file]);
    try {
      const { page } = await open(player);
      await until(page, () => !!document.getElementById("filesubtitles"), undefined, 15000);
      assert.equal(
        await page.textContent("#filesubtitles li"),
        "SRT subtitles (ger): in the file, not shown; to write them beside it: ffmpeg -i './movie.mkv' -map 0:s:0 './movie.ger.srt'",
      );
      execFileSync("sh", ["-c", (await page.textContent("#filesubtitles li")).replace(/^.*?: ffmpeg /, "ffmpeg -v error -y ")], { cwd: dir, timeout: 60000 });
      assert.match(fs.readFileSync(path.join(dir, "movie.ger.srt"), "utf8"), /Inside/);
    } finally {
      await player.close();
    }
  });

  it("without subtitle files: no track and no CC", async () => {
    const { page } = await open(without);
    await until(page, () => v.currentTime > 1 && !v.paused, undefined, 15000);
    await page.waitForTimeout(500);
    assert.deepEqual(await page.evaluate(() => [v.textTracks.length, !!document.getElementById("cc")]), [0, false]);
  });
});
