// Where each file stopped, kept by the program in a file of its own: the
// resume route's record across runs, the bodies it refuses, a file played to
// its end forgotten, the 200 kept with the oldest going first, a file that
// holds no names, and --no-resume, which neither reads nor writes it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { SLOW, WINDOWS, startServer, tempDir } from "./harness.mjs";

// A folder of files to play and a state folder of their own: { files, state, serve(args) }.
function setUp(count = 1) {
  const dir = tempDir("resume");
  const state = tempDir("resume-state");
  const files = Array.from({ length: count }, (_, k) => {
    const file = path.join(dir, `secret film ${k}.mp4`);
    fs.writeFileSync(file, `not really a video ${k}`);
    return file;
  });
  const serve = async (args = []) => {
    const server = await startServer(["--no-open", ...args, "--", ...files], { env: { XDG_STATE_HOME: state } });
    const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
    const ask = async (rest, method = "GET", body = "") => {
      const head = `${method} /media/${token}${rest} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n` +
        (method === "PUT" ? `Content-Length: ${Buffer.byteLength(body)}\r\n` : "");
      const bytes = (await server.exchange([`${head}\r\n${body}`], { timeout: 10000 * SLOW })).bytes.toString("utf8");
      const split = bytes.indexOf("\r\n\r\n");
      return { status: Number(bytes.slice(9, 12)), text: bytes.slice(split + 4) };
    };
    return { server, ask };
  };
  return { files, state, serve, store: path.join(state, "lumafox-tambourloft", "resume") };
}

const RECORD = { position: 754.5, audio: 1, subtitle: -1, delay: -0.3 };
const body = (record) => JSON.stringify(record);

describe("the resume route", { skip: WINDOWS && "the state folder is the wine prefix's, shared by every run" }, () => {
  it("keeps a record across runs, forgets it at the end, and writes no name", async () => {
    const { files, serve, store } = setUp();
    let m = await serve();
    try {
      assert.deepEqual(await m.ask("/resume"), { status: 200, text: "null\n" });
      assert.equal((await m.ask("/resume", "PUT", body(RECORD))).status, 204);
      assert.deepEqual(JSON.parse((await m.ask("/resume")).text), RECORD);
      const tracks = JSON.parse((await m.ask("/tracks")).text);
      assert.equal(tracks.modified, Math.floor(fs.statSync(files[0]).mtimeMs / 1000));
    } finally {
      await m.server.stop();
    }
    // The first write is at once: the record is there after a kill.
    const bytes = fs.readFileSync(store);
    assert.equal(fs.statSync(store).mode & 0o777, 0o600);
    assert.equal(fs.statSync(path.dirname(store)).mode & 0o777, 0o700);
    assert.ok(!bytes.includes(Buffer.from("secret")), "the file holds no names");
    m = await serve();
    try {
      assert.deepEqual(JSON.parse((await m.ask("/resume")).text), RECORD);
      assert.deepEqual(JSON.parse((await m.ask("/0/resume")).text), RECORD);
      assert.equal((await m.ask("/resume", "PUT", body({ ended: true }))).status, 204);
      assert.deepEqual(await m.ask("/resume"), { status: 200, text: "null\n" });
    } finally {
      await m.server.stop();
    }
    // A file changed since is another file.
    m = await serve();
    try {
      assert.equal((await m.ask("/resume", "PUT", body(RECORD))).status, 204);
      fs.appendFileSync(files[0], "more");
      assert.deepEqual(await m.ask("/resume"), { status: 200, text: "null\n" });
    } finally {
      await m.server.stop();
    }
  });

  it("refuses bodies that are not a record", async () => {
    const { serve } = setUp();
    const m = await serve();
    try {
      // [body, status]
      const CASES = [
        ["", 400],
        ["{}", 400],
        [body({ position: 1, audio: 0, subtitle: 0 }), 400],
        [body({ ...RECORD, extra: 1 }), 400],
        ['{"position":1,"position":2,"audio":0,"subtitle":0,"delay":0}', 400],
        [body({ ...RECORD, position: -1 }), 400],
        [body({ ...RECORD, audio: 1.5 }), 400],
        [body({ ...RECORD, audio: 16 }), 400],
        [body({ ...RECORD, subtitle: -2 }), 400],
        [body({ ...RECORD, delay: 601 }), 400],
        [body({ ...RECORD, position: "1" }), 400],
        [body({ ...RECORD, position: 1e21 }), 400],
        [body({ ended: false }), 400],
        [body({ ...RECORD, ended: true }), 400],
        [body(RECORD) + "x", 400],
        [" ".repeat(600) + body(RECORD), 413],
        [body({ position: 0.001, audio: 15, subtitle: 63, delay: -600 }), 204],
      ];
      for (const [text, status] of CASES) assert.equal((await m.ask("/resume", "PUT", text)).status, status, text.slice(0, 80));
      assert.deepEqual(JSON.parse((await m.ask("/resume")).text), { position: 0.001, audio: 15, subtitle: 63, delay: -600 });
      assert.equal((await m.ask("/1/resume")).status, 404);
    } finally {
      await m.server.stop();
    }
  });

  it("keeps 200 files, the least recently played going first", async () => {
    const { serve } = setUp(201);
    const m = await serve();
    try {
      for (let k = 0; k <= 200; k++) {
        assert.equal((await m.ask(`/${k}/resume`, "PUT", body({ ...RECORD, position: k + 11 }))).status, 204);
        if (k === 0) await new Promise((resolve) => setTimeout(resolve, 1100)); // the first, the oldest by a second
      }
      assert.deepEqual(await m.ask("/0/resume"), { status: 200, text: "null\n" });
      assert.equal(JSON.parse((await m.ask("/1/resume")).text).position, 12);
      assert.equal(JSON.parse((await m.ask("/200/resume")).text).position, 211);
    } finally {
      await m.server.stop();
    }
  });

  it("--no-resume neither reads nor writes the file", async () => {
    const { serve, store } = setUp();
    let m = await serve();
    try {
      assert.equal((await m.ask("/resume", "PUT", body(RECORD))).status, 204);
    } finally {
      await m.server.stop();
    }
    const before = fs.readFileSync(store);
    m = await serve(["--no-resume"]);
    try {
      assert.equal((await m.ask("/resume")).status, 404);
      assert.equal((await m.ask("/resume", "PUT", body({ ...RECORD, position: 99 }))).status, 404);
    } finally {
      await m.server.stop();
    }
    assert.deepEqual(fs.readFileSync(store), before);
  });
});
