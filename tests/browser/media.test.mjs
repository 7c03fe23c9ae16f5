// --media FILE in the page: the video plays from /media/TOKEN instead of the
// demo clip, by byte ranges; a clip too large to buffer whole seeks by a range
// request and survives a pause longer than the server's send deadline.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { DEMO_CLIP_URL, PAGES, SOURCE, startPlayer, until } from "./player.mjs";

// The page of a server playing the file: { page, address, media() }, media()
// the answers to the page's requests for the file, { range, status, at }.
async function openWithMedia(player) {
  const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
  const address = `${player.origin}/media/${token}`;
  const opened = await player.open(`theme=github-dark&media=${token}`, { allow: [address] });
  return { ...opened, address, media: () => opened.responses.filter((r) => r.url === address) };
}

describe("--media with the stand-in clip", { concurrency: PAGES }, () => {
  let player;
  before(async () => (player = await startPlayer(["--media", path.join(SOURCE, "tests/fixtures/clip.webm")])));
  after(() => player?.close());

  it("plays the file from /media/TOKEN, its first request a range from 0 answered 206", async () => {
    const { page, address, media } = await openWithMedia(player);
    await until(page, () => !v.paused && v.currentTime > 1);
    assert.equal(await page.evaluate(() => v.currentSrc), address);
    assert.deepEqual(await page.evaluate(() => [v.muted, v.autoplay, v.loop]), [true, true, true]);
    await until(page, () => /^00:0[1-5] \/ 00:05 · PLAYING$/.test(playclock.textContent));
    assert.ok(media().length > 0, "the page asked the server for the file");
    assert.deepEqual([media()[0].range, media()[0].status], ["bytes=0-", 206]);
  });

  // Any other value of the key, and the page plays the demo clip as without it.
  for (const value of ["", "0123456789abcdef0123456789ABCDEF", "0123456789abcdef0123456789abcde", "x"]) {
    it(`media=${JSON.stringify(value)}: the demo clip from second 3`, async () => {
      const { page } = await player.open(`theme=github-dark&media=${value}`);
      await until(page, () => !v.paused && v.currentTime >= 3);
      assert.equal(await page.evaluate(() => v.src), `${DEMO_CLIP_URL}#t=3`);
    });
  }
});

// More than a browser buffers whole: it must ask for ranges as it seeks, and
// a paused video leaves its connection full until the server lets it go.
describe("--media with a large clip", { concurrency: PAGES }, () => {
  let player;
  let file;
  before(async () => {
    file = path.join(tempDir("large-clip"), "large.webm");
    // Twenty seconds of a noisy picture at 30 Mbit/s: about 75 MB.
    execFileSync("ffmpeg", [
      "-v", "error", "-y",
      "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=20,noise=alls=80:allf=t",
      "-f", "lavfi", "-i", "sine=frequency=330:duration=20",
      "-c:v", "libvpx", "-deadline", "realtime", "-cpu-used", "8",
      "-b:v", "30M", "-minrate", "30M", "-maxrate", "30M", "-bufsize", "8M", "-g", "30",
      "-c:a", "libvorbis", "-ac", "1", "-ar", "22050", file,
    ], { timeout: 240000 });
    assert.ok(fs.statSync(file).size >= 64 * 2 ** 20, `${fs.statSync(file).size} bytes`);
    player = await startPlayer(["--media", file]);
  });
  after(() => player?.close());

  it("a seek near the end asks for a range there, answered 206, and playback goes on", async () => {
    const { page, media } = await openWithMedia(player);
    await until(page, () => !v.paused && v.currentTime > 0.5 && v.duration > 19);
    const seekAt = Date.now();
    await page.evaluate(() => (v.currentTime = v.duration - 3));
    await until(page, () => !v.paused && v.currentTime > v.duration - 2.5, undefined, 20000);
    const later = media().filter((m) => m.at >= seekAt);
    assert.ok(
      later.some((m) => m.status === 206 && /^bytes=[1-9]\d*-$/.test(m.range)),
      `requests after the seek: ${JSON.stringify(later)}`,
    );
  });

  it("plays on after a pause longer than the server's send deadline", async () => {
    const { page, media } = await openWithMedia(player);
    await until(page, () => !v.paused && v.currentTime > 1);
    const pausedAt = await page.evaluate(() => {
      v.pause();
      return v.currentTime;
    });
    await page.waitForTimeout(13000);
    const resumedAt = Date.now();
    await page.evaluate(() => v.play());
    await until(page, (from) => !v.paused && v.currentTime > from + 2, pausedAt, 20000);
    // Where the browser had stopped reading, its answer was let go at the send
    // deadline and it asked again by a range: from where it stopped, or (Firefox,
    // whose cache may have let the start go) from 0. Whether it stops depends on
    // how far it buffers ahead; the black-box suite tests the server's side.
    for (const m of media().filter((m) => m.at >= resumedAt)) {
      assert.ok(m.status === 206 && /^bytes=\d+-$/.test(m.range), JSON.stringify(m));
    }
  });
});
