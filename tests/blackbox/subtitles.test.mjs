// Subtitles beside the video and given by --subtitles: the option and its
// errors, the files found and their order, the banner line, the routes, the
// encodings served as UTF-8 WebVTT, an edited file served anew, and files
// left out with their note.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { SLOW, WINDOWS, answer, connect, get, readToClose, run, sleep, startServer, tempDir } from "./harness.mjs";

const SRT = "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\n";
const VTT_OF = (text) => `WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n${text}\n\n`;

// A folder with the video and the named files: { dir, video }.
function folder(files, video = "film.mp4") {
  const dir = tempDir("subtitles");
  fs.writeFileSync(path.join(dir, video), "not really a video");
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), bytes);
  return { dir, video: path.join(dir, video) };
}

async function serve(args) {
  const server = await startServer(["--no-open", ...args]);
  const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)?.[1];
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const ask = async (rest, { headers = host, method = "GET" } = {}) =>
    (await server.exchange([`${method} /media/${token}${rest} HTTP/1.1\r\n${headers}\r\n`], { timeout: 10000 * SLOW })).bytes;
  const body = async (rest) => {
    const bytes = await ask(rest);
    const split = bytes.indexOf("\r\n\r\n");
    return { header: bytes.subarray(0, split + 4).toString("latin1"), text: bytes.subarray(split + 4).toString("utf8") };
  };
  return { server, token, ask, body };
}

const VTT_HEADER = "HTTP/1.1 200 OK\r\nContent-Type: text/vtt; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";

describe("--subtitles", { concurrency: true }, () => {
  const { dir, video } = folder({ "extra.en.srt": SRT, "notes.txt": "x" });
  const extra = path.join(dir, "extra.en.srt");
  // [arguments, status, stderr]
  const ERRORS = [
    [["--subtitles"], 2, "--subtitles needs FILE\n"],
    [["--subtitles", path.join(dir, "none.srt")], 2, `invalid subtitles file ${path.join(dir, "none.srt")}\n`],
    [[`--subtitles=${dir}`], 2, `invalid subtitles file ${dir}\n`],
    [["--media", video, "--subtitles", "--help"], 2, "invalid subtitles file --help\n"],
    [["--subtitles", path.join(dir, "none.srt"), "--help"], 2, `invalid subtitles file ${path.join(dir, "none.srt")}\n`],
  ];
  for (const [args, status, stderr] of ERRORS) {
    it(`${JSON.stringify(args.map((a) => a.replace(dir, "DIR")))}: status ${status}`, async () => {
      assert.deepEqual(await run(["--no-open", "--port", "0", ...args]), { status, stdout: "", stderr });
    });
  }

  it("the usage names it, between the media and the files", async () => {
    const { stdout } = await run(["--help"]);
    assert.ok(stdout.includes("Media: --media FILE plays FILE in the page instead of the demo clip.\nSubtitles: --subtitles FILE adds FILE (.srt or .vtt) to the video's subtitles.\nFiles: "), stdout);
  });

  it("without media it is checked and ignored; an empty value is ignored", async () => {
    const server = await startServer(["--no-open", "--subtitles", extra, "--subtitles="]);
    try {
      assert.doesNotMatch(server.banner, /Subtitles:|media=/);
    } finally {
      await server.stop();
    }
  });

  it("given files come first, in order, then the files beside the first video", async () => {
    const own = folder({ "film.srt": SRT, "film.fr.vtt": "WEBVTT\n", "film2.srt": SRT });
    const m = await serve(["--subtitles", extra, `--subtitles=${path.join(dir, "notes.txt")}`, "--media", own.video]);
    try {
      assert.match(m.server.banner, /\nSubtitles: extra\.en\.srt, notes\.txt, film\.fr\.vtt, film\.srt\n/);
      const { header, text } = await m.body("/subtitles");
      assert.match(header, /^HTTP\/1\.1 200 OK\r\nContent-Type: application\/json\r\nContent-Length: \d+\r\nCache-Control: no-store\r\n/);
      assert.deepEqual(JSON.parse(text), [
        { label: "English", language: "en" },
        { label: "notes.txt", language: null },
        { label: "French", language: "fr" },
        { label: "film.srt", language: null },
      ]);
      assert.equal((await m.body("/0/subtitles/0")).text, VTT_OF("Hello"));
    } finally {
      await m.server.stop();
    }
  });
});

describe("found beside each video", { concurrency: true }, () => {
  it("names that belong, in natural order; other names and other videos' files not", async () => {
    const { dir, video } = folder({
      "film.en.srt": SRT, "film.srt": SRT, "film.pt-BR.VTT": "WEBVTT\n", "film.zh-Hant.srt": SRT,
      "film2.srt": SRT, "other.srt": SRT, "film.en_US.srt": SRT, "film.srt.bak": SRT,
      "second.mp4": "x", "second.de.srt": SRT,
    });
    const m = await serve(["--", video, path.join(dir, "second.mp4")]);
    try {
      assert.deepEqual(JSON.parse((await m.body("/subtitles")).text), [
        { label: "English", language: "en" },
        { label: "Portuguese (Brazil)", language: "pt-BR" },
        { label: "film.srt", language: null },
        { label: "Chinese (Traditional)", language: "zh-Hant" },
      ]);
      assert.deepEqual(JSON.parse((await m.body("/1/subtitles")).text), [{ label: "German", language: "de" }]);
      assert.match(m.server.banner, /\nTracks: none found \(unknown\)\nSubtitles: film\.en\.srt, film\.pt-BR\.VTT, film\.srt, film\.zh-Hant\.srt\nMedia: /);
    } finally {
      await m.server.stop();
    }
  });

  it("the routes' rules: Host, HEAD, numbers out of range, no subtitles, another token", async () => {
    const { video } = folder({ "film.srt": SRT });
    const m = await serve(["--media", video]);
    try {
      assert.equal((await m.ask("/subtitles/0", { method: "HEAD" })).toString("latin1"), VTT_HEADER);
      assert.match((await m.ask("/subtitles", { method: "HEAD" })).toString("latin1"), /^HTTP\/1\.1 200 OK\r\n[^]*\r\n\r\n$/);
      for (const rest of ["/subtitles/1", "/1/subtitles", "/0/subtitles/01", "/subtitles/"]) {
        assert.match((await m.ask(rest)).toString("latin1"), /^HTTP\/1\.1 404 Not Found\r\n[^]*no such media route\n$/, rest);
      }
      assert.match((await m.ask("/subtitles/0", { headers: "Host: evil.example\r\n" })).toString("latin1"), /^HTTP\/1\.1 403 /);
      const { bytes } = await m.server.exchange([`GET /media/${"1".repeat(32)}/subtitles/0 HTTP/1.1\r\nHost: 127.0.0.1:${m.server.port}\r\n\r\n`]);
      assert.ok(bytes.equals(answer("page")));
    } finally {
      await m.server.stop();
    }
    const none = await serve(["--media", folder({}).video]);
    try {
      assert.equal((await none.body("/subtitles")).text, "[]\n");
      assert.doesNotMatch(none.server.banner, /Subtitles:/);
    } finally {
      await none.server.stop();
    }
  });
});

describe("served as UTF-8 WebVTT", { concurrency: true }, () => {
  const utf16 = (text, littleEndian) => {
    const units = Buffer.from(text, "utf16le");
    if (!littleEndian) units.swap16();
    return Buffer.concat([Buffer.from(littleEndian ? [0xff, 0xfe] : [0xfe, 0xff]), units]);
  };
  // [the file's bytes, the text of its cue]
  const ENCODINGS = [
    ["Windows-1252", Buffer.from("1\r\n00:00:01,000 --> 00:00:02,000\r\nd\xe9j\xe0 vu \x80\r\n", "latin1"), "déjà vu €"],
    ["UTF-8 with a mark", Buffer.from("\ufeff" + SRT.replace("Hello", "naïve ☃")), "naïve ☃"],
    ["UTF-16 LE", utf16(SRT.replace("Hello", "日本語 🎬"), true), "日本語 🎬"],
    ["UTF-16 BE", utf16(SRT.replace("Hello", "Grüße"), false), "Grüße"],
  ];
  for (const [what, bytes, text] of ENCODINGS) {
    it(what, async () => {
      const name = WINDOWS ? "映画.srt" : "film.srt";
      const { video } = folder({ [name]: bytes }, WINDOWS ? "映画.mp4" : "film.mp4");
      const m = await serve(["--media", video]);
      try {
        const { header, text: served } = await m.body("/subtitles/0");
        assert.equal(header, VTT_HEADER);
        assert.equal(served, VTT_OF(text));
      } finally {
        await m.server.stop();
      }
    });
  }

  it("an edited file is served anew; one too large or with a zero byte is left out with a note", async () => {
    const { dir, video } = folder({ "film.srt": SRT, "film.de.srt": Buffer.from("1\n00:00:01,000 --> 00:00:02,000\na\0b\n") });
    const large = path.join(dir, "film.fr.srt");
    fs.writeFileSync(large, "");
    fs.truncateSync(large, 16 * 2 ** 20 + 1);
    const m = await serve(["--media", video]);
    try {
      const deadline = Date.now() + 5000 * SLOW;
      while (m.server.stderr().split("\n").length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      assert.equal(
        m.server.stderr(),
        `note: subtitles ${path.join(dir, "film.de.srt")} left out: a zero byte in its text\n` +
          `note: subtitles ${large} left out: larger than 16 MiB\n`,
      );
      assert.match(m.server.banner, /\nSubtitles: film\.srt\n/);
      assert.equal((await m.body("/subtitles/0")).text, VTT_OF("Hello"));
      fs.writeFileSync(path.join(dir, "film.srt"), SRT.replace("Hello", "Changed"));
      assert.equal((await m.body("/subtitles/0")).text, VTT_OF("Changed"));
    } finally {
      await m.server.stop();
    }
  });
});

describe("bounds and notes", { concurrency: true }, () => {
  it("16 MiB is kept, a byte more left out; 32 files beside a video are kept, the 33rd noted, each note once", async () => {
    const files = { "film.fr.srt": Buffer.alloc(16 * 2 ** 20, "x"), "film.de.srt": Buffer.alloc(16 * 2 ** 20 + 1, "x") };
    const dir2 = tempDir("subtitles-many");
    fs.writeFileSync(path.join(dir2, "film.mp4"), "x");
    for (let i = 1; i <= 33; i++) fs.writeFileSync(path.join(dir2, `film.l${i}.srt`), SRT);
    const { dir, video } = folder(files);
    const m = await serve(["--", video, path.join(dir2, "film.mp4")]);
    try {
      const large = (await m.body("/subtitles")).text;
      assert.deepEqual(JSON.parse(large), [{ label: "French", language: "fr" }]);
      const many = JSON.parse((await m.body("/1/subtitles")).text);
      assert.deepEqual(many.map((s) => s.language), Array.from({ length: 32 }, (_, i) => `l${i + 1}`));
      for (let i = 0; i < 3; i++) await m.body("/1/subtitles"); // asked again: noted once
      await m.body("/subtitles");
      assert.equal(
        m.server.stderr(),
        `note: subtitles ${path.join(dir, "film.de.srt")} left out: larger than 16 MiB\n` +
          `note: subtitles ${path.join(dir2, "film.l33.srt")} left out: more than 32 subtitle files\n`,
      );
    } finally {
      await m.server.stop();
    }
  });

  it("a file made to be slow to convert: the whole comes, and the page is answered meanwhile", async () => {
    // 8 MiB of one line, a cue, then lines of 2,500 "&" up to 16 MiB: each
    // line a piece of its own, five times its size escaped.
    const amps = Buffer.alloc(2501, "&");
    amps[2500] = 0x0a;
    const head = Buffer.concat([Buffer.alloc(8 * 2 ** 20, "x"), Buffer.from("\n1\n00:00:01,000 --> 00:00:09,000\n")]);
    const lines = Math.floor((16 * 2 ** 20 - head.length) / amps.length);
    const { video } = folder({ "film.srt": Buffer.concat([head, ...Array(lines).fill(amps)]) }, "film.webm");
    const m = await serve(["--", video]);
    try {
      const socket = await connect(m.server.port);
      socket.write(`GET /media/${m.token}/subtitles/0 HTTP/1.1\r\nHost: 127.0.0.1:${m.server.port}\r\n\r\n`);
      const whole = readToClose(socket, 60000 * SLOW);
      await sleep(500);
      const asked = Date.now();
      const { bytes } = await m.server.exchange([get("/")], { timeout: 10000 * SLOW });
      const waited = Date.now() - asked;
      assert.ok(bytes.equals(answer("page")));
      assert.ok(waited < 2000 * SLOW, `the page took ${waited} ms`);
      const served = await whole;
      const split = served.indexOf("\r\n\r\n") + 4;
      assert.equal(served.subarray(0, split).toString("latin1"), VTT_HEADER);
      assert.equal(served.length - split, 8 + 2 + 30 + lines * (2500 * 5 + 1) + 1);
    } finally {
      await m.server.stop();
    }
  });
});
