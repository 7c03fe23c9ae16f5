// The capture tool, run end to end on the stand-in clip and its own texture.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { PNG } from "pngjs";

import { BINARY, tempDir } from "../blackbox/harness.mjs";
import { onlyIn } from "./driver.mjs";
import { SOURCE } from "./player.mjs";

const runTool = (args) =>
  new Promise((resolve) => {
    execFile(process.execPath, [path.join(SOURCE, "tools/capture/capture.mjs"), ...args], { timeout: 120000 },
      (error, stdout, stderr) => resolve({ status: error ? error.code ?? 1 : 0, stdout, stderr }));
  });

describe("capture tool", onlyIn("chromium", "the tool drives Chromium itself, whichever browser the run tests"), () => {
  it("makes a plain RGB PNG of the page, 1440 wide, the texture in the frame", async () => {
    const out = path.join(tempDir("tool"), "shot.png");
    const result = await runTool(["--binary", BINARY, "--clip", path.join(SOURCE, "tests/fixtures/clip.webm"), "--out", out]);
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /^capture: .+ 1440x\d+, \d+ bytes\n$/);
    const bytes = fs.readFileSync(out);
    assert.equal(bytes[25], 2, "colour type RGB");
    const image = PNG.sync.read(bytes);
    assert.equal(image.width, 1440);
    assert.ok(image.height > 1500);
    // The frame's margin strip at the left of the main area shows the warm tiles.
    const i = (300 * image.width + 38) * 4;
    const [r, g, b] = image.data.subarray(i, i + 3);
    assert.ok(r > g && g > b && r > 80, `rgb(${r}, ${g}, ${b}) is no clay colour`);
  });

  it("--folder: the page playing the folder as a window of 1440 by 1000 shows it, the list beside the stage", async () => {
    const folder = tempDir("tool-folder");
    for (const name of ["one.webm", "two.webm"]) {
      execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=10:duration=6", "-c:v", "libvpx", path.join(folder, name)], { timeout: 60000 });
    }
    const out = path.join(tempDir("tool"), "own.png");
    const result = await runTool(["--binary", BINARY, "--folder", folder, "--out", out]);
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /^capture: .+ 1440x1000, \d+ bytes \(2 files, ▶ PLAYING\)\n$/);
    assert.deepEqual([PNG.sync.read(fs.readFileSync(out)).width, fs.readFileSync(out)[25]], [1440, 2]);
  });

  it("fails with a message without --binary, or with a --folder that is none", async () => {
    const missing = await runTool(["--binary", BINARY, "--folder", path.join(tempDir("tool"), "none")]);
    assert.equal(missing.status, 1);
    assert.match(missing.stderr, /^capture: --folder .*none: no such folder\n$/);

    const result = await runTool([]);
    assert.equal(result.status, 1);
    assert.match(result.stderr, /^capture: --binary PATH/);
  });
});
