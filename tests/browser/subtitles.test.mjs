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

  it("the text tracks inside a Matroska file are shown after the files beside it; CC cycles through all", async () => {
    const dir = tempDir("inner");
    fs.writeFileSync(path.join(dir, "inner.srt"), "1\n00:00:00,500 --> 00:00:05,000\nInside <i>it</i> & more\n");
    fs.writeFileSync(path.join(dir, "inner.ass"), [
      "[Script Info]", "ScriptType: v4.00+", "", "[V4+ Styles]",
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
      "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1",
      "", "[Events]", "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
      "Dialogue: 0,0:00:00.50,0:00:05.00,Default,,0,0,0,,{\\an8}{\\i1}Dans{\\i0} le\\Nfichier", "",
    ].join("\n"));
    fs.writeFileSync(path.join(dir, "movie.srt"), "1\n00:00:00,500 --> 00:00:05,000\nBeside\n");
    const file = path.join(dir, "movie.mkv");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=6",
      "-i", path.join(dir, "inner.srt"), "-i", path.join(dir, "inner.ass"), "-map", "0", "-map", "1", "-map", "2",
      "-c:v", "libx264", "-g", "10", "-c:s", "copy", "-metadata:s:s:0", "language=eng",
      "-metadata:s:s:1", "language=fre", "-metadata:s:s:1", "title=Dialogue FR", file], { timeout: 60000 });
    const player = await startPlayer(["--media", file]);
    try {
      const { page } = await open(player);
      await until(page, () => v.textTracks.length === 3 && !!document.getElementById("cc"), undefined, 20000);
      assert.deepEqual(await page.evaluate(() => [...v.textTracks].map((t) => [t.label, t.language])), [
        ["movie.srt", ""],
        ["English", "eng"],
        ["Dialogue FR", "fre"],
      ]);
      await until(page, () => v.currentTime > 1.2 && !v.paused, undefined, 30000);
      await page.evaluate(() => v.pause());
      const cycle = [
        ["movie.srt", "Beside"],
        ["English", "Inside <i>it</i> &amp; more"],
        ["Dialogue FR", "<i>Dans</i> le\nfichier"],
        ["off", ""],
        ["movie.srt", "Beside"],
      ];
      for (const [k, [label, text]] of cycle.entries()) {
        if (k > 0) await page.click("#cc");
        await until(page, ([s, want]) => eval(`(${s})`)().join("|") === want, [showing.toString(), label + "|" + text], 15000);
        assert.equal(await page.textContent("#cc"), "CC: " + label);
      }
      // Every track is shown: no line says one is not.
      assert.equal(await page.evaluate(() => document.getElementById("filesubtitles")), null);
    } finally {
      await player.close();
    }
  });

  it("a text track the page cannot show (no converter) is listed with the command that writes it beside the file", async () => {
    const dir = tempDir("inner-mp4");
    const srt = path.join(dir, "inner.srt");
    fs.writeFileSync(srt, "1\n00:00:00,500 --> 00:00:05,000\nInside\n");
    const file = path.join(dir, "movie.mp4");
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=3", "-i", srt,
      "-map", "0", "-map", "1", "-c:v", "libx264", "-c:s", "mov_text", "-metadata:s:s:0", "language=ger", file], { timeout: 60000 });
    const player = await startPlayer(["--no-convert", "--media", file]);
    try {
      const { page } = await open(player);
      await until(page, () => !!document.getElementById("filesubtitles"), undefined, 15000);
      assert.equal(
        await page.textContent("#filesubtitles li"),
        "timed text subtitles (ger): in the file, not shown; to write them beside it: ffmpeg -i './movie.mp4' -map 0:s:0 './movie.ger.srt'",
      );
      execFileSync("sh", ["-c", (await page.textContent("#filesubtitles li")).replace(/^.*?: ffmpeg /, "ffmpeg -v error -y ")], { cwd: dir, timeout: 60000 });
      assert.match(fs.readFileSync(path.join(dir, "movie.ger.srt"), "utf8"), /Inside/);
      assert.equal(await page.evaluate(() => v.textTracks.length), 0);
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
