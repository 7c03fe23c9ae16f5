// Several files, one player: the files and folders after "--", the hint for a
// file given without it, a folder's media files in natural order, the banner,
// the limits of the list, and the routes under /media/TOKEN: the entries, the
// list as JSON, and 404 for every other path.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { SLOW, WINDOWS, answer, get, run, startServer, tempDir } from "./harness.mjs";

const bytesOf = (length, seed) => Buffer.from(Array.from({ length }, (_, i) => (i * 131 + seed) % 256));

// Writes each [name, bytes or null for a folder] into a fresh folder; returns its path.
function folderOf(entries, label = "list") {
  const dir = tempDir(label);
  for (const [name, bytes] of entries) {
    if (bytes === null) fs.mkdirSync(path.join(dir, name));
    else fs.writeFileSync(path.join(dir, name), bytes);
  }
  return dir;
}

// A server playing the list: { server, token, ask(target, headers, method), list() }.
async function serveList(args) {
  const server = await startServer(["--no-open", ...args]);
  const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)?.[1];
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const ask = (rest, headers = "", method = "GET") =>
    server.exchange([`${method} /media/${token}${rest} HTTP/1.1\r\n${host}${headers}\r\n`], { timeout: 20000 * SLOW });
  const list = async () => {
    const { bytes } = await ask("/list");
    const text = bytes.toString("utf8");
    const split = text.indexOf("\r\n\r\n");
    assert.equal(text.slice(0, split + 4), LIST_HEADER);
    return JSON.parse(text.slice(split + 4));
  };
  return { server, token, ask, list };
}

const LIST_HEADER = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
const noRoute = (headOnly = false) =>
  "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n" +
  `Cache-Control: no-store\r\nConnection: close\r\n\r\n${headOnly ? "" : "no such media route\n"}`;
const mediaLines = (banner) => banner.split("\n").filter((line) => line.startsWith("Media: "));

describe("files after --", { concurrency: true }, () => {
  const dir = folderOf([
    ["a.webm", bytesOf(100, 1)],
    ["-b.mp4", bytesOf(200, 2)],
    ["notes.txt", "not media"],
  ]);
  const empty = folderOf([["readme.txt", "nothing to play"], ["sub.mp4", null]], "empty");
  const a = path.join(dir, "a.webm");

  // [arguments, status, stderr] of runs that end at once
  const ERRORS = [
    [["flower"], 2, "unknown option flower\n"],
    [[a], 2, `unknown option ${a}\nto play it: lumafox-tambourloft -- ${a}\n`],
    [[dir], 2, `unknown option ${dir}\nto play it: lumafox-tambourloft -- ${dir}\n`],
    [["--", path.join(dir, "missing.mp4")], 2, `invalid media file ${path.join(dir, "missing.mp4")}\n`],
    // A file of another kind is played as an unknown type; a name that is no file ends the run.
    [["--", a, path.join(dir, "notes.txt"), "--help"], 2, "invalid media file --help\n"],
    [["--", empty], 2, `no media files in ${empty}\n`],
    [["--", a, "--", "x"], 2, "invalid media file --\n"],
  ];
  for (const [args, status, stderr] of ERRORS) {
    it(`${JSON.stringify(args.map((x) => x.replace(dir, "DIR").replace(empty, "EMPTY")))}: status ${status}`, async () => {
      const result = await run(["--port", "0", "--no-open", ...args]);
      assert.deepEqual(result, { status, stdout: "", stderr });
    });
  }

  it("-- alone is the demo run", async () => {
    const server = await startServer(["--no-open", "--"]);
    try {
      assert.equal(server.banner, `Tambour Loft Player theme=github-dark geometry=1600x1100 fullscreen=0 http://127.0.0.1:${server.port}/?theme=github-dark\n(Ctrl-C to stop)\n`);
    } finally {
      await server.stop();
    }
  });

  it("--media comes first, then the files in order, one that starts with - included; an empty folder adds nothing", async () => {
    const c = path.join(dir, "notes.txt");
    const m = await serveList(["--media", c, "--", a, empty, path.join(dir, "-b.mp4")]);
    try {
      assert.deepEqual(mediaLines(m.server.banner), [
        `Media: ${c} (application/octet-stream, 9 bytes)`,
        `Media: ${a} (video/webm, 100 bytes)`,
        `Media: ${path.join(dir, "-b.mp4")} (video/mp4, 200 bytes)`,
      ]);
      assert.deepEqual(await m.list(), [
        { name: "notes.txt", size: 9, type: "application/octet-stream", problem: null },
        { name: "a.webm", size: 100, type: "video/webm", problem: null },
        { name: "-b.mp4", size: 200, type: "video/mp4", problem: null },
      ]);
    } finally {
      await m.server.stop();
    }
  });
});

describe("a folder", { concurrency: true }, () => {
  // Videos among other files and a subfolder, named as people name episodes.
  const japanese = WINDOWS ? "日本の動画" : "videos";
  const dir = path.join(tempDir("folder"), japanese);
  fs.mkdirSync(dir);
  const files = {
    "Ep10.mp4": bytesOf(10, 10),
    "ep2.MKV": bytesOf(2, 2),
    "ep1.webm": bytesOf(1, 1),
    "ep01.webm": bytesOf(11, 11),
    "休日.Mp4": bytesOf(5, 5),
    "cover.jpg": bytesOf(3, 3),
    "notes.txt": bytesOf(4, 4),
    "ep3": bytesOf(6, 6),
  };
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  fs.mkdirSync(path.join(dir, "extras.mp4"));
  fs.mkdirSync(path.join(dir, "season2"));
  fs.writeFileSync(path.join(dir, "season2", "ep4.mp4"), "deeper");
  const ORDER = ["ep01.webm", "ep1.webm", "ep2.MKV", "Ep10.mp4", "休日.Mp4"];
  const TYPES = { webm: "video/webm", mkv: "video/x-matroska", mp4: "video/mp4" };
  const typeOf = (name) => TYPES[name.split(".").pop().toLowerCase()];

  for (const given of [dir, `${dir}/`]) {
    it(`${given === dir ? "DIR" : "DIR/"}: its media files in natural order, named by DIR as given`, async () => {
      const m = await serveList(["--", given]);
      try {
        const joined = (name) => (given.endsWith("/") ? `${given}${name}` : `${given}/${name}`);
        assert.deepEqual(
          mediaLines(m.server.banner),
          ORDER.map((name) => `Media: ${joined(name)} (${typeOf(name)}, ${files[name].length} bytes)`),
        );
        assert.deepEqual(
          (await m.list()).map((entry) => entry.name),
          ORDER,
        );
        // Each entry at its number, with every rule of the media route.
        for (const [i, name] of ORDER.entries()) {
          const { bytes } = await m.ask(`/${i}`, "Range: bytes=0-0\r\n");
          const header = `HTTP/1.1 206 Partial Content\r\nContent-Type: ${typeOf(name)}\r\nContent-Length: 1\r\n` +
            `Content-Range: bytes 0-0/${files[name].length}\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n`;
          assert.ok(bytes.equals(Buffer.concat([Buffer.from(header), files[name].subarray(0, 1)])), `${i}: ${bytes.subarray(0, 60)}`);
        }
      } finally {
        await m.server.stop();
      }
    });
  }
});

describe("the media routes", { concurrency: true }, () => {
  const clips = Array.from({ length: 5 }, (_, i) => [`clip${i}.webm`, bytesOf(1000 + i, i)]);
  const dir = folderOf(clips);
  let m;
  before(async () => (m = await serveList(["--", dir])));
  after(() => m.server.stop());
  const ok = (i) =>
    `HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: ${1000 + i}\r\nAccept-Ranges: bytes\r\n` +
    "Cache-Control: no-store\r\nConnection: close\r\n\r\n";

  // [path after /media/TOKEN, method, range, expected: an entry's number, "list", or 404]
  const ROUTES = [
    ["", "GET", "", 0],
    ["/0", "GET", "", 0],
    ["/4", "GET", "", 4],
    ["/3?t=2", "GET", "", 3],
    ["/3#t=2", "HEAD", "", 3],
    ["/list", "GET", "", "list"],
    ["/list?x=1", "GET", "", "list"],
    ["/list", "HEAD", "", "list"],
    ["/5", "GET", "", 404],
    ["/5", "HEAD", "", 404],
    ["/007", "GET", "", 404],
    ["/00", "GET", "", 404],
    ["/03", "GET", "", 404],
    ["/-1", "GET", "", 404],
    ["/1x", "GET", "", 404],
    ["/99999999999999999999", "GET", "", 404],
    ["/", "GET", "", 404],
    ["/list/", "GET", "", 404],
    ["/LIST", "GET", "", 404],
    ["/3/", "GET", "", 404],
    ["//3", "GET", "", 404],
    ["/5/tracks", "GET", "", 404],
    ["/tracks/", "GET", "", 404],
  ];
  for (const [rest, method, range, expected] of ROUTES) {
    it(`${method} /media/TOKEN${rest}: ${expected}`, async () => {
      const { bytes } = await m.ask(rest, range, method);
      const text = bytes.toString("latin1");
      if (expected === 404) assert.equal(text, noRoute(method === "HEAD"));
      else if (expected === "list") {
        assert.ok(text.startsWith(LIST_HEADER), text.slice(0, 100));
        if (method === "HEAD") assert.equal(text, LIST_HEADER);
        else assert.deepEqual(JSON.parse(text.slice(LIST_HEADER.length)), clips.map(([name, bytes]) => ({ name, size: bytes.length, type: "video/webm", problem: null })));
      } else {
        const body = method === "HEAD" ? "" : clips[expected][1].toString("latin1");
        assert.equal(text, ok(expected) + body);
      }
    });
  }

  it("ranges on entry 3, and 416 past its end", async () => {
    const bytes3 = clips[3][1];
    const { bytes } = await m.ask("/3", "Range: bytes=-10\r\n");
    assert.ok(bytes.subarray(bytes.length - 10).equals(bytes3.subarray(-10)));
    assert.match(bytes.toString("latin1"), /^HTTP\/1\.1 206 Partial Content\r\n[^]*Content-Range: bytes 993-1002\/1003\r\n/);
    assert.match((await m.ask("/3", "Range: bytes=1003-\r\n")).bytes.toString("latin1"), /^HTTP\/1\.1 416 /);
  });

  it("the Host rule holds on every route, and another token is no media route", async () => {
    for (const rest of ["/list", "/2", "/9"]) {
      const { bytes } = await m.server.exchange([`GET /media/${m.token}${rest} HTTP/1.1\r\nHost: evil.example\r\n\r\n`]);
      assert.match(bytes.toString("latin1"), /^HTTP\/1\.1 403 Forbidden\r\n[^]*\r\n\r\nwrong host\n$/, rest);
    }
    const other = "0".repeat(32);
    for (const target of [`/media/${other}/list`, `/media/${other}/1`, `/media/${m.token}x/list`]) {
      const { bytes } = await m.server.exchange([get(target)]);
      assert.ok(bytes.equals(answer("page")), target);
    }
  });
});

describe("the list's limits and the banner", { concurrency: true }, () => {
  it("25 files: 20 Media lines, then one that counts the rest", async () => {
    const dir = folderOf(Array.from({ length: 25 }, (_, i) => [`part${i + 1}.mp3`, "x"]));
    const m = await serveList(["--", dir]);
    try {
      const lines = mediaLines(m.server.banner);
      assert.equal(lines.length, 21);
      assert.equal(lines[0], `Media: ${dir}/part1.mp3 (audio/mpeg, 1 bytes)`);
      assert.equal(lines[19], `Media: ${dir}/part20.mp3 (audio/mpeg, 1 bytes)`);
      assert.equal(lines[20], "Media: … and 5 more");
      assert.equal((await m.list()).length, 25);
    } finally {
      await m.server.stop();
    }
  });

  it("1,000 entries at most: the first in order are kept, and a note counts the rest", { timeout: 120000 * SLOW }, async () => {
    const dir = tempDir("many");
    // More files than one pass of the folder takes, written in no order.
    const names = Array.from({ length: 1003 }, (_, i) => `f${String((i * 389) % 1003)}.ogg`);
    for (const name of names) fs.writeFileSync(path.join(dir, name), "");
    const extra = path.join(dir, "f5.ogg");
    const m = await serveList(["--", dir, extra]);
    try {
      assert.equal(m.server.stderr(), "note: the list is full; 4 files left out\n");
      const list = await m.list();
      assert.equal(list.length, 1000);
      assert.deepEqual(list.map((e) => e.name), Array.from({ length: 1000 }, (_, i) => `f${i}.ogg`));
      assert.equal(mediaLines(m.server.banner).at(-1), "Media: … and 980 more");
    } finally {
      await m.server.stop();
    }
  });
});

describe("an entry that changes under the server", { concurrency: true }, () => {
  it("removed: no such file in the list, 404 at its route; a folder in its place: not a regular file", async () => {
    const dir = folderOf([["a.webm", "aaa"], ["b.webm", "bbbb"], ["c.webm", "cc"]]);
    const m = await serveList(["--", dir]);
    try {
      fs.rmSync(path.join(dir, "b.webm"));
      const list = await m.list();
      assert.deepEqual(list[1], { name: "b.webm", size: null, type: "video/webm", problem: "no such file" });
      assert.deepEqual(list[2], { name: "c.webm", size: 2, type: "video/webm", problem: null });
      assert.match((await m.ask("/1")).bytes.toString("latin1"), /^HTTP\/1\.1 404 Not Found\r\n[^]*no media file\n$/);
      fs.mkdirSync(path.join(dir, "b.webm"));
      assert.equal((await m.list())[1].problem, "not a regular file");
    } finally {
      await m.server.stop();
    }
  });

  it("names of every kind give JSON that parses", { skip: WINDOWS && "such names cannot be made on Windows" }, async () => {
    const names = ['say "hi".webm', "back\\slash.webm", "new\nline.webm", "tab\there.webm", "bad\xff.webm", "<img src=x onerror=alert(1)>.webm"];
    const dir = tempDir("names");
    // Each name's characters as single bytes, so that \xff is the byte 0xFF.
    for (const name of names) fs.writeFileSync(Buffer.concat([Buffer.from(`${dir}/`), Buffer.from(name, "latin1")]), "x");
    const m = await serveList(["--", dir]);
    try {
      const list = await m.list();
      const expected = names.map((name) => name.replace("\xff", "\ufffd"));
      assert.deepEqual(list.map((e) => e.name).sort(), [...expected].sort());
    } finally {
      await m.server.stop();
    }
  });
});
