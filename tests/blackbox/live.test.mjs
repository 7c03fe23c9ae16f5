// The live route: the entry converted by the real ffmpeg as it plays, from a
// given time, as fragmented MP4; 502 with the converter's line where it fails
// before its first fragment; back-pressure; at most four at once; and no
// converter outlives its connection or the run, however the run ends.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { SLOW, WINDOWS, connect, sleep, startServer, tempDir } from "./harness.mjs";

const dir = tempDir("live");
const clip = (name) => path.join(dir, name);
const make = (name, args) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args, clip(name)], { timeout: 60000 });
const V = ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20"];
const A = ["-f", "lavfi", "-i", "sine=frequency=440:duration=20"];
if (!WINDOWS) {
  make("old.avi", [...V, ...A, "-c:v", "mpeg4", "-g", "250", "-c:a", "libmp3lame"]);
  make("film.mp4", [...V, ...A, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"]);
  // Far more than a socket and a pipe hold, so that a reader that stops stops it.
  make("big.mp4", ["-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=10,noise=alls=60:allf=t", ...A, "-t", "10", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "10", "-c:a", "aac"]);
  // A header that reads, then noise where its frames should be.
  const good = fs.readFileSync(clip("old.avi"));
  const noise = Buffer.from(Array.from({ length: 200000 }, (_, i) => (i * 7919 + 13) % 251));
  fs.writeFileSync(clip("broken.avi"), Buffer.concat([good.subarray(0, good.indexOf("movi") + 4), noise]));
}

// The converters running on a file of this test folder: [{ pid, state }], as /proc shows them.
function converters(file) {
  const found = [];
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0");
      if (!command.includes(`file:${file}`)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "latin1");
      found.push({ pid: Number(pid), state: stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0], cpu: stat.slice(stat.lastIndexOf(")") + 2).split(" ").slice(11, 13).map(Number).reduce((a, b) => a + b) });
    } catch {
      // it ended meanwhile
    }
  }
  return found;
}

// The server's children that have ended and are not reaped.
function zombiesOf(pid) {
  return fs.readdirSync("/proc").filter((name) => {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "latin1");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      return /^\d+$/.test(name) && fields[0] === "Z" && Number(fields[1]) === pid;
    } catch {
      return false;
    }
  }).length;
}

// Waits (bounded) until no converter of the file is left, not even a zombie.
async function noneLeft(file, ms = 2500) {
  const deadline = Date.now() + ms * SLOW;
  while (converters(file).length > 0 && Date.now() < deadline) await sleep(20);
  return converters(file);
}

// Opens the live route and reads its head and first bytes: { socket, head, body() }.
// With stop, nothing is read past the piece that held the head.
async function live(server, token, rest, { stop = false } = {}) {
  const socket = await connect(server.port);
  socket.write(`GET /media/${token}${rest} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`);
  const chunks = [];
  let ended = false;
  socket.on("data", (d) => {
    chunks.push(d);
    if (stop && Buffer.concat(chunks).includes("\r\n\r\n")) socket.pause();
  });
  socket.on("end", () => (ended = true));
  socket.on("error", () => (ended = true));
  const deadline = Date.now() + 20000 * SLOW;
  let head = null;
  while (!head && !ended && Date.now() < deadline) {
    const text = Buffer.concat(chunks).toString("latin1");
    const split = text.indexOf("\r\n\r\n");
    if (split >= 0) head = text.slice(0, split + 4);
    else await sleep(10);
  }
  if (!head) head = Buffer.concat(chunks).toString("latin1");
  return {
    socket,
    head,
    ended: () => ended,
    body: () => {
      const all = Buffer.concat(chunks);
      return all.subarray(all.indexOf("\r\n\r\n") + 4);
    },
  };
}

async function serve(files, args = []) {
  const server = await startServer(["--no-open", ...args, "--", ...files]);
  const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
  return { server, token };
}

describe("the live route", { concurrency: true, skip: WINDOWS && "no Windows ffmpeg here: the stand-in's tests below" }, () => {
  it("from a time, made H.264 and AAC: the codecs in its type, a stream ffprobe reads, at the file's own times; it ends with the file", async () => {
    const { server, token } = await serve([clip("old.avi")]);
    try {
      const answer = await live(server, token, "/live?start=12.5&video=h264&audio=aac");
      assert.match(answer.head, /^HTTP\/1\.1 200 OK\r\nContent-Type: video\/mp4; codecs="avc1\.64[0-9A-F]{4},mp4a\.40\.2"\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n$/);
      const deadline = Date.now() + 30000 * SLOW;
      while (!answer.ended() && Date.now() < deadline) await sleep(20);
      assert.ok(answer.ended(), "the body ends with the converter's output");
      const file = path.join(tempDir("live-body"), "body.mp4");
      fs.writeFileSync(file, answer.body());
      const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=codec_name,start_time:format=duration", "-of", "json", file]));
      assert.deepEqual(probe.streams.map((s) => s.codec_name), ["h264", "aac"]);
      for (const s of probe.streams) assert.ok(Math.abs(Number(s.start_time) - 12.5) < 0.6, `${s.codec_name} starts at ${s.start_time}`);
      assert.ok(Math.abs(Number(probe.format.duration) - 20) < 0.6, `ends at ${probe.format.duration}`);
      assert.deepEqual(await noneLeft(clip("old.avi")), []);
    } finally {
      await server.stop();
    }
  });

  it("copied tracks keep their codecs; HEAD starts nothing; a query it does not take is 400, and a run with --no-convert has no such route", async () => {
    const { server, token } = await serve([clip("film.mp4")]);
    const off = await serve([clip("film.mp4")], ["--no-convert"]);
    try {
      const answer = await live(server, token, "/0/live?video=copy&audio=copy");
      assert.match(answer.head, /^HTTP\/1\.1 200 OK\r\nContent-Type: video\/mp4; codecs="avc1\.[0-9A-F]{6},mp4a\.40\.2"\r\n/);
      answer.socket.destroy();
      const head = (await server.exchange([`HEAD /media/${token}/live?start=3&video=copy&audio=aac HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`])).bytes.toString("latin1");
      assert.match(head, /^HTTP\/1\.1 200 OK\r\nContent-Type: video\/mp4\r\n[^]*\r\n\r\n$/);
      for (const query of ["", "?video=copy", "?start=1&video=copy&audio=mp3", "?start=-1&video=copy&audio=copy", "?start=1.2345&video=copy&audio=copy", "?video=copy&audio=copy&video=h264", "?start=1&video=copy&audio=copy&x=1"]) {
        const bad = (await server.exchange([`GET /media/${token}/live${query} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`])).bytes.toString("latin1");
        assert.match(bad, /^HTTP\/1\.1 400 Bad Request\r\n/, query);
      }
      const none = (await off.server.exchange([`GET /media/${off.token}/live?video=copy&audio=copy HTTP/1.1\r\nHost: 127.0.0.1:${off.server.port}\r\n\r\n`])).bytes.toString("latin1");
      assert.match(none, /^HTTP\/1\.1 404 Not Found\r\n[^]*no such media route\n$/);
      assert.deepEqual(await noneLeft(clip("film.mp4")), []);
    } finally {
      await server.stop();
      await off.server.stop();
    }
  });

  it("a converter that fails before its first fragment: 502 with its last line", async () => {
    const { server, token } = await serve([clip("broken.avi")]);
    try {
      const answer = await live(server, token, "/live?video=h264&audio=aac");
      const deadline = Date.now() + 20000 * SLOW;
      while (!answer.ended() && Date.now() < deadline) await sleep(20);
      const text = Buffer.concat([Buffer.from(answer.head, "latin1"), answer.body()]).toString("latin1");
      assert.match(answer.head, /^HTTP\/1\.1 502 Bad Gateway\r\nContent-Type: text\/plain; charset=utf-8\r\nContent-Length: \d+\r\n/);
      const line = answer.body().toString("utf8");
      assert.ok(line.length > 1 && line.length <= 201 && line.endsWith("\n") && !line.slice(0, -1).includes("\n"), JSON.stringify(text));
      assert.deepEqual(await noneLeft(clip("broken.avi")), []);
    } finally {
      await server.stop();
    }
  });

  it("a page that stops reading stops the converter; its close ends it, and the fifth at once is refused", async () => {
    const { server, token } = await serve([clip("big.mp4")]);
    try {
      const answers = [];
      // Each reads no further than its head.
      for (let i = 0; i < 4; i++) answers.push(await live(server, token, `/live?start=${i}&video=copy&audio=copy`, { stop: true }));
      for (const a of answers) assert.match(a.head, /^HTTP\/1\.1 200 OK\r\n/);
      const fifth = (await server.exchange([`GET /media/${token}/live?video=copy&audio=copy HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`])).bytes.toString("latin1");
      assert.match(fifth, /^HTTP\/1\.1 503 Service Unavailable\r\n[^]*too many conversions\n$/);
      // Blocked on a full pipe: no CPU time goes by.
      await sleep(3000);
      const before = converters(clip("big.mp4"));
      assert.equal(before.length, 4);
      await sleep(1000);
      const after = converters(clip("big.mp4"));
      const spent = after.reduce((sum, c) => sum + c.cpu, 0) - before.reduce((sum, c) => sum + c.cpu, 0);
      assert.ok(spent <= 5, `the blocked converters spent ${spent} ticks in a second`);
      answers[0].socket.destroy();
      await sleep(1000);
      assert.equal(converters(clip("big.mp4")).length, 3, "ended within a second of its close");
      assert.equal(zombiesOf(server.child.pid), 0, "and reaped");
      const again = await live(server, token, "/live?video=copy&audio=aac");
      assert.match(again.head, /^HTTP\/1\.1 200 OK\r\n/, "its slot is free again");
      for (const a of [...answers, again]) a.socket.destroy();
      assert.deepEqual(await noneLeft(clip("big.mp4")), []);
      await sleep(200);
      assert.equal(zombiesOf(server.child.pid), 0, "every one reaped");
    } finally {
      await server.stop();
    }
  });

  for (const signal of ["SIGTERM", "SIGINT", "SIGKILL"]) {
    it(`the run ended by ${signal}: no converter is left, not even a zombie`, async () => {
      const own = path.join(tempDir(`live-${signal}`), "big.mp4");
      fs.linkSync(clip("big.mp4"), own);
      const { server, token } = await serve([own]);
      try {
        const answer = await live(server, token, "/live?video=copy&audio=copy", { stop: true });
        assert.match(answer.head, /^HTTP\/1\.1 200 OK\r\n/);
        assert.equal(converters(own).length, 1);
        server.child.kill(signal);
        assert.deepEqual(await noneLeft(own), []);
        answer.socket.destroy();
      } finally {
        await server.stop();
      }
    });
  }
});

// Under wine there is no Windows ffmpeg: a stand-in built by the tests writes
// a fragmented MP4 made here by the real ffmpeg, slowly, and exits.
describe("the live route under Windows, with a stand-in converter", { concurrency: true, skip: !WINDOWS && "the Windows build's plumbing" }, () => {
  const STANDIN = process.env.TAMBOUR_STANDIN_CONVERTER;
  const own = tempDir("live-windows");
  const small = path.join(own, "small.mp4");
  const large = path.join(own, "large.mp4");
  const fragmented = ["-movflags", "frag_keyframe+empty_moov+default_base_moof", "-frag_duration", "1000000", "-f", "mp4"];
  if (WINDOWS) {
    execFileSync("ffmpeg", ["-v", "error", "-y", ...V, ...A, "-t", "6", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", ...fragmented, small], { timeout: 60000 });
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=20,noise=alls=40:allf=t", ...A, "-t", "20", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-c:a", "aac", ...fragmented, large], { timeout: 120000 });
  }
  // The stand-ins running for the clip in the named folder.
  const standIns = (folder) => {
    const mark = path.basename(folder);
    return fs.readdirSync("/proc").filter((pid) => {
      try {
        const command = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1");
        return /^\d+$/.test(pid) && command.split("\0")[0].endsWith("standin_converter.exe") && command.includes(mark);
      } catch {
        return false;
      }
    }).length;
  };
  const gone = async (folder) => {
    const deadline = Date.now() + 4000 * SLOW;
    while (standIns(folder) > 0 && Date.now() < deadline) await sleep(50);
    return standIns(folder);
  };
  const serveWith = async (output) => {
    const folder = tempDir("live-windows-run");
    const clip = path.join(folder, "film.avi");
    fs.writeFileSync(clip, "RIFF");
    const server = await startServer(["--no-open", "--ffmpeg", STANDIN, "--", clip], { env: { TAMBOUR_STANDIN_OUTPUT: `Z:${output}` } });
    const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
    assert.match(server.banner, /\nConverter: .*standin_converter\.exe\n/);
    return { server, token, folder };
  };

  it("its output passes whole, after a header with the codecs of its first fragment", async () => {
    const { server, token, folder } = await serveWith(small);
    try {
      const answer = await live(server, token, "/live?video=copy&audio=copy");
      assert.match(answer.head, /^HTTP\/1\.1 200 OK\r\nContent-Type: video\/mp4; codecs="avc1\.[0-9A-F]{6},mp4a\.40\.2"\r\n/);
      const deadline = Date.now() + 30000 * SLOW;
      while (!answer.ended() && Date.now() < deadline) await sleep(20);
      assert.ok(answer.body().equals(fs.readFileSync(small)), `${answer.body().length} of ${fs.statSync(small).size} bytes`);
      assert.equal(await gone(folder), 0);
    } finally {
      await server.stop();
    }
  });

  it("closing the connection ends it, and so does killing the program (its job)", async () => {
    for (const how of ["close", "kill"]) {
      const { server, token, folder } = await serveWith(large);
      try {
        const answer = await live(server, token, "/live?video=copy&audio=copy", { stop: true });
        assert.match(answer.head, /^HTTP\/1\.1 200 OK\r\n/);
        assert.equal(standIns(folder), 1, "the stand-in writes on, slowly");
        if (how === "close") answer.socket.destroy();
        else server.child.kill("SIGKILL");
        assert.equal(await gone(folder), 0, `after the ${how}`);
        answer.socket.destroy();
      } finally {
        await server.stop();
      }
    }
  });
});
