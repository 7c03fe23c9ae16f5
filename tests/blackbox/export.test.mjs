// The capture export: the exact bytes, the message, and every way it can fail.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { BINARY, CAPTURE, WINDOWS, run, tempDir } from "./harness.mjs";

const message = (file, theme = "github-dark") =>
  `screenshot: ${file} (embedded demo-playing capture, theme=${theme})\n`;

describe("capture export", { concurrency: true }, () => {
  // [arguments (in a fresh working folder), file written, theme in the message]
  const written = [
    [["--screenshot", "out.png"], "out.png", "github-dark"],
    [["--screenshot=capture"], "capture", "github-dark"],
    [["--theme", "dracula", "--screenshot", "a b.png"], "a b.png", "dracula"],
    [["--screenshot", "late.png", "--theme", "flower"], "late.png", "github-dark"],
    [["--theme=flower", "--screenshot", "x.png", "--not-an-option"], "x.png", "flower"],
    [["--screenshot", "--help"], "--help", "github-dark"],
    [["--port", "80", "--screenshot", "sub/../y.png"], "sub/../y.png", "github-dark"],
    // Outside the ANSI code page: Windows takes it only as wide text.
    [["--screenshot", "日本語.png"], "日本語.png", "github-dark"],
    [["--screenshot=sub/見本.png"], "sub/見本.png", "github-dark"],
  ];
  for (const [args, file, theme] of written) {
    it(`writes the capture: ${JSON.stringify(args)}`, async () => {
      const cwd = tempDir("export");
      fs.mkdirSync(path.join(cwd, "sub"));
      const result = await run(args, { cwd });
      assert.deepEqual(result, { status: 0, stdout: message(file, theme), stderr: "" });
      assert.ok(fs.readFileSync(path.join(cwd, file)).equals(CAPTURE));
    });
  }

  it("replaces an existing file's content", async () => {
    const cwd = tempDir("export");
    fs.writeFileSync(path.join(cwd, "old.png"), Buffer.alloc(CAPTURE.length * 2, 7));
    const result = await run(["--screenshot", "old.png"], { cwd });
    assert.equal(result.status, 0);
    assert.ok(fs.readFileSync(path.join(cwd, "old.png")).equals(CAPTURE));
  });

  // [path, why it cannot be written]
  const failing = [
    ["missing/out.png", "a folder that does not exist"],
    ["", "the empty path"],
    [".", "a folder"],
  ];
  for (const [file, why] of failing) {
    it(`fails on ${why}`, async () => {
      const cwd = tempDir("export");
      const result = await run([`--screenshot=${file}`], { cwd });
      assert.equal(result.status, 1);
      assert.equal(result.stdout, "");
      assert.match(result.stderr, /^screenshot: .+\n$/);
      assert.deepEqual(fs.readdirSync(cwd), []);
    });
  }

  it("reports a full disk as a failure", { skip: WINDOWS && "no /dev/full under wine" }, async () => {
    const result = await run(["--screenshot", "/dev/full"]);
    assert.deepEqual(result, { status: 1, stdout: "", stderr: "screenshot: No space left on device\n" });
    assert.ok(fs.statSync("/dev/full").isCharacterDevice(), "the device stays");
  });
});

describe("capture export on a file that cannot grow", () => {
  // A file-size limit of one block makes the write stop part way; SIGXFSZ is
  // ignored so the write fails with an error instead of ending the process.
  const skip = WINDOWS ? "no file-size limits under wine" : CAPTURE.length <= 4096 && "capture too small";
  it("removes the partial file and fails", { skip }, async () => {
    const cwd = tempDir("export");
    const result = await run(
      ["-c", 'ulimit -f 1 && trap "" XFSZ && exec "$0" --screenshot part.png', BINARY],
      { cwd, command: "/bin/sh" },
    );
    assert.deepEqual(result, { status: 1, stdout: "", stderr: "screenshot: File too large\n" });
    assert.deepEqual(fs.readdirSync(cwd), []);
  });
});
