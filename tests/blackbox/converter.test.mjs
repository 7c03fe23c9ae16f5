// The converter: --ffmpeg and its errors, --no-convert, the PATH search that
// runs nothing from a relative folder, and the banner's Converter line.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { CONVERTER_LINE, WINDOWS, run, startServer, tempDir } from "./harness.mjs";

const CLIP = fileURLToPath(new URL("../fixtures/clip.webm", import.meta.url));
const dir = tempDir("converter");
const notRunnable = path.join(dir, "ffmpeg.txt");
fs.writeFileSync(notRunnable, "not a program");

// A stand-in converter in a folder of its own, named as the system names it.
function standIn(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const file = path.join(folder, "ffmpeg");
  fs.writeFileSync(file, "#!/bin/sh\nexit 1\n", { mode: 0o755 });
  return file;
}

describe("--ffmpeg and --no-convert", { concurrency: true }, () => {
  // [arguments, stderr]: each a usage error, status 2, nothing on stdout.
  const ERRORS = [
    [["--ffmpeg"], "--ffmpeg needs PATH\n"],
    [["--no-convert", "--ffmpeg"], "--ffmpeg needs PATH\n"],
    [["--ffmpeg", path.join(dir, "none")], `invalid ffmpeg ${path.join(dir, "none")}\n`],
    [[`--ffmpeg=${dir}`], `invalid ffmpeg ${dir}\n`],
    [["--ffmpeg", notRunnable], `invalid ffmpeg ${notRunnable}\n`],
    [["--ffmpeg="], "invalid ffmpeg \n"],
    [["--ffmpeg", path.join(dir, "none"), "--help"], `invalid ffmpeg ${path.join(dir, "none")}\n`],
  ];
  for (const [args, stderr] of ERRORS) {
    it(JSON.stringify(args.map((a) => a.replace(dir, "DIR"))), async () => {
      const result = await run(args);
      assert.deepEqual([result.status, result.stdout, result.stderr.replace(/\r\n/g, "\n")], [2, "", stderr]);
    });
  }

  it("a media run names the converter it found after its Tracks lines; the demo, and --no-convert, name none", async () => {
    const lines = async (args) => {
      const server = await startServer(["--no-open", ...args]);
      await server.stop();
      return server.banner.split("\n").filter((line) => line.startsWith("Converter: ")).map((line) => `${line}\n`).join("");
    };
    assert.equal(await lines(["--", CLIP]), CONVERTER_LINE);
    assert.equal(await lines(["--no-convert", "--", CLIP]), "");
    assert.equal(await lines([]), "");
  });
});

describe("where the converter is found", { concurrency: true, skip: WINDOWS && "no Windows ffmpeg here" }, () => {
  it("--ffmpeg's program, made absolute; the PATH's first in an absolute folder, never one in a relative or empty entry", async () => {
    const own = tempDir("found");
    const given = standIn(path.join(own, "given"));
    const listed = standIn(path.join(own, "listed"));
    standIn(path.join(own, "here")); // the current folder's, which must never run
    const banner = async (args, env = {}) => {
      const server = await startServer(["--no-open", ...args, "--", CLIP], { cwd: own, env });
      await server.stop();
      return /\nConverter: (.*)\n/.exec(server.banner)?.[1] ?? null;
    };
    assert.equal(await banner(["--ffmpeg", given]), given);
    assert.equal(await banner(["--ffmpeg=given/ffmpeg"]), given);
    assert.equal(await banner([], { PATH: `here::./here:.:${path.join(own, "listed")}:/usr/bin:/bin` }), listed);
    assert.equal(await banner([], { PATH: `here::.:./here` }), null);
    assert.equal(await banner(["--no-convert", "--ffmpeg", given]), null);
  });
});

describe("folders and the kinds only a converter plays", { concurrency: true, skip: WINDOWS && "no Windows ffmpeg here" }, () => {
  const folder = tempDir("folder-kinds");
  for (const name of ["a.webm", "b.avi", "c.ts", "d.m2ts", "e.MTS", "f.txt"]) fs.copyFileSync(CLIP, path.join(folder, name));
  const listed = async (args) => {
    const server = await startServer(["--no-open", ...args, "--", folder]);
    try {
      const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
      const ask = async (rest) => (await server.exchange([`GET /media/${token}${rest} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`])).bytes.toString("latin1");
      const list = JSON.parse(/\r\n\r\n([^]*)$/.exec(await ask("/list"))[1]);
      const avi = list.findIndex((entry) => entry.name === "b.avi");
      const type = avi < 0 ? null : /\r\nContent-Type: ([^\r]*)\r\n/.exec(await ask(`/${avi}`))[1];
      return { names: list.map((entry) => entry.name), type, stderr: server.stderr() };
    } finally {
      await server.stop();
    }
  };
  it("with a converter they are listed, an AVI served as video/x-msvideo; with --no-convert they are left out, in one note", async () => {
    const converting = await listed([]);
    assert.deepEqual([converting.names, converting.type, converting.stderr.includes("files left out")], [["a.webm", "b.avi", "c.ts", "d.m2ts", "e.MTS"], "video/x-msvideo", false]);
    const not = await listed(["--no-convert"]);
    assert.deepEqual(not.names, ["a.webm"]);
    assert.ok(not.stderr.includes(`note: ${folder}: 4 files left out (install ffmpeg to play .avi and .ts files)\n`), not.stderr);
  });
});
