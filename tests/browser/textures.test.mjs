// Our own texture set: the tool makes a hundred distinct 1024x1024 JPEGs, the
// same bytes every time, and the program serves them as the page's photo skins.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { PNG } from "pngjs";

import { tempDir } from "../blackbox/harness.mjs";
import { onlyIn } from "./driver.mjs";
import { SOURCE, startPlayer } from "./player.mjs";

const KEYS = fs
  .readFileSync(path.join(SOURCE, "resources/page/skins.txt"), "utf8")
  .split("\n")
  .filter((line) => line && !line.startsWith("#"))
  .map((line) => line.split(" ")[0]);

const makeSet = (args) =>
  new Promise((resolve) => {
    execFile(process.execPath, [path.join(SOURCE, "tools/capture/make-textures.mjs"), ...args], { timeout: 180000 },
      (error, stdout, stderr) => resolve({ status: error ? error.code ?? 1 : 0, stdout, stderr }));
  });

// Width and height from a baseline or progressive JPEG's frame header.
function jpegSize(bytes) {
  assert.ok(bytes[0] === 0xff && bytes[1] === 0xd8, "starts with SOI");
  for (let at = 2; at + 9 < bytes.length; ) {
    assert.equal(bytes[at], 0xff, "a marker");
    const marker = bytes[at + 1];
    if (marker === 0xc0 || marker === 0xc2) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  throw new Error("no frame header");
}

const hashes = (dir) => Object.fromEntries(
  fs.readdirSync(dir).filter((f) => f.endsWith(".jpg")).map((f) =>
    [f, crypto.createHash("sha256").update(fs.readFileSync(path.join(dir, f))).digest("hex")]));

describe("the texture set", () => {
  const dir = tempDir("textures");
  const sheet = path.join(dir, "sheet.png");
  let made;
  before(async () => (made = await makeSet(["--out", dir, "--sheet", sheet])));

  // The tool drives Chromium itself, whichever browser the run tests: its own
  // cases run once, in the Chromium run; the page shows the set in both.
  const TOOL = onlyIn("chromium", "the tool drives Chromium itself");

  it("is a hundred distinct 1024x1024 JPEGs named by the keys, and a contact sheet", TOOL, () => {
    assert.equal(made.status, 0, made.stderr);
    assert.match(made.stdout, /^textures: 100 images in .+\ntextures: contact sheet .+\n$/);
    const files = fs.readdirSync(dir).filter((f) => f.endsWith(".jpg")).sort();
    assert.deepEqual(files, KEYS.map((key) => `${key}.jpg`).sort());
    for (const file of files) assert.deepEqual(jpegSize(fs.readFileSync(path.join(dir, file))), [1024, 1024], file);
    assert.equal(new Set(Object.values(hashes(dir))).size, 100, "all distinct");
    const contact = PNG.sync.read(fs.readFileSync(sheet));
    assert.ok(contact.width >= 1000 && contact.height >= 1000);
  });

  it("gives the same bytes on a second run", TOOL, async () => {
    const again = tempDir("textures-again");
    const result = await makeSet(["--out", again]);
    assert.equal(result.status, 0, result.stderr);
    assert.deepEqual(hashes(again), hashes(dir));
  });

  it("fails with a message without --out", TOOL, async () => {
    const result = await makeSet([]);
    assert.equal(result.status, 1);
    assert.match(result.stderr, /^textures: --out FOLDER/);
  });

  describe("served with --skins", () => {
    let player;
    before(async () => (player = await startPlayer(["--skins", dir])));
    after(() => player?.close());

    // The natural size of the frame's background image, loaded as the page loads it.
    const frameImage = (page) =>
      page.evaluate(async () => {
        const url = /url\("?(.+?)"?\)/.exec(document.getElementById("playerframe").style.backgroundImage)?.[1];
        if (!url) return null;
        const probe = new Image();
        probe.src = url;
        await probe.decode();
        return { url, width: probe.naturalWidth, height: probe.naturalHeight };
      });

    it("shows the default skin in the frame, and another when it is picked", async () => {
      const { page, requests } = await player.open();
      assert.deepEqual(await frameImage(page), { url: "../skins/clay_roof_tiles.jpg", width: 1024, height: 1024 });
      // The frame's margin beside the stage shows the texture, not the page background #101014.
      await page.waitForFunction(() => document.fonts.ready);
      const shot = PNG.sync.read(await page.screenshot());
      const i = (300 * shot.width + 38) * 4;
      const [r, g, b] = shot.data.subarray(i, i + 3);
      assert.notDeepEqual([r, g, b], [16, 16, 20], "the page background shows where the skin belongs");
      await page.selectOption("#skin", "marble_01");
      assert.deepEqual(await frameImage(page), { url: "../skins/marble_01.jpg", width: 1024, height: 1024 });
      assert.ok(requests.some((url) => url.endsWith("/skins/marble_01.jpg")));
    });

    it("a skin key that names no option leaves the frame without an image", async () => {
      const { page } = await player.open("skin=Gravel");
      assert.equal(await frameImage(page), null);
    });
  });
});
