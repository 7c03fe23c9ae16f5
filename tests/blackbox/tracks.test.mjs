// What a file holds: the banner's Tracks line, the note for what no browser
// plays with its command, and the tracks route's JSON, under the media
// route's rules. The clips are made here by ffmpeg.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { CONVERTER_LINE, SLOW, WINDOWS, reservePort, run, startServer, tempDir } from "./harness.mjs";

const dir = tempDir("tracks");
const V = ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10:duration=1"];
const A = ["-f", "lavfi", "-i", "sine=frequency=440:duration=1"];
// [file, ffmpeg's arguments between the inputs and the output]
const CLIPS = [
  ["film.mp4", [...V, ...A, "-c:v", "libx264", "-c:a", "aac", "-metadata:s:a:0", "language=eng"]],
  ["clip.webm", [...V, ...A, "-c:v", "libvpx", "-c:a", "libopus"]],
  ["old.avi", [...V, ...A, "-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"]],
  ["tv.ts", [...V, ...A, "-c:v", "libx264", "-c:a", "aac"]],
  ["ac3.ts", [...V, ...A, "-c:v", "libx264", "-c:a", "ac3"]],
  ["old.mkv", [...V, ...A, "-c:v", "mpeg4", "-c:a", "libmp3lame"]],
  ["song.mp3", [...A, "-c:a", "libmp3lame"]],
];
const make = (name, args) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args, path.join(dir, name)], { timeout: 60000 });
const clip = (name) => path.join(dir, name);

before(() => {
  for (const [name, args] of CLIPS) make(name, args);
  fs.writeFileSync(clip("notes.mp4"), "not a video at all");
});

// A server on the files: { server, token, ask(rest, headers, method), tracks(i) }.
async function serve(files) {
  const server = await startServer(["--no-open", "--", ...files]);
  const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const ask = (rest, headers = host, method = "GET") =>
    server.exchange([`${method} /media/${token}${rest} HTTP/1.1\r\n${headers}\r\n`], { timeout: 10000 * SLOW });
  const tracks = async (rest) => {
    const text = (await ask(rest)).bytes.toString("utf8");
    const split = text.indexOf("\r\n\r\n");
    const body = text.slice(split + 4);
    assert.equal(
      text.slice(0, split + 4),
      `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n`,
    );
    return JSON.parse(body);
  };
  return { server, token, ask, tracks };
}

describe("the banner and the note", { concurrency: true }, () => {
  it("a Tracks line after each Media line; a note for an AVI and a TS, none for the rest", async () => {
    const files = ["film.mp4", "clip.webm", "old.avi", "tv.ts", "ac3.ts", "song.mp3", "notes.mp4"].map(clip);
    const m = await serve(files);
    try {
      const lines = m.server.banner.split("\n").filter((line) => /^(Media|Tracks): /.test(line));
      assert.deepEqual(lines.filter((line) => line.startsWith("Tracks: ")), [
        "Tracks: H.264 video 320x240, AAC audio (eng) (0:01)",
        "Tracks: VP8 video 320x240, Opus audio (0:01)",
        "Tracks: MPEG-4 Part 2 video 320x240, MP3 audio (0:01)",
        "Tracks: H.264 video, AAC audio (0:01)",
        "Tracks: H.264 video, AC-3 audio (0:01)",
        "Tracks: MP3 audio (0:01)",
        "Tracks: none found (unknown)",
      ]);
      assert.ok(lines.every((line, i) => line.startsWith(i % 2 ? "Tracks: " : "Media: ")), lines.join("\n"));
      const deadline = Date.now() + 5000 * SLOW;
      while (m.server.stderr().split("\n").length < 4 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const q = "'";
      const lead = WINDOWS ? ", in PowerShell: " : ": ";
      assert.equal(
        m.server.stderr(),
        `note: browsers cannot play AVI files in ${clip("old.avi")}; to convert it, run in the file's folder${lead}` +
          `ffmpeg -n -i ${q}./old.avi${q} -map 0:v:0? -map 0:a:0? -sn -c:v libx264 -crf 20 -preset medium -pix_fmt yuv420p ` +
          `-c:a aac -b:a 192k -movflags +faststart ${q}./old.converted.mp4${q}\n` +
          `note: browsers cannot play MPEG transport streams in ${clip("tv.ts")}; to convert it, run in the file's folder${lead}` +
          `ffmpeg -n -i ${q}./tv.ts${q} -map 0:v:0? -map 0:a:0? -sn -c:v copy -c:a copy -movflags +faststart ${q}./tv.converted.mp4${q}\n` +
          `note: browsers cannot play MPEG transport streams in ${clip("ac3.ts")}; to convert it, run in the file's folder${lead}` +
          `ffmpeg -n -i ${q}./ac3.ts${q} -map 0:v:0? -map 0:a:0? -sn -c:v copy -c:a aac -b:a 192k -movflags +faststart ${q}./ac3.converted.mp4${q}\n`,
      );
    } finally {
      await m.server.stop();
    }
  });

  it("with --quiet the Tracks lines go with the banner, the note stays", async () => {
    const port = await reservePort();
    const server = await startServer(["--no-open", "--quiet", "--", clip("old.avi")], { port });
    try {
      const deadline = Date.now() + 5000 * SLOW;
      while (!server.stderr().includes("note: ") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      assert.equal(server.stdout(), "");
      assert.match(server.stderr(), /^open: http:\/\/127\.0\.0\.1:\d+\/\?theme=github-dark&media=[0-9a-f]{32}\nnote: browsers cannot play AVI files in /);
    } finally {
      await server.stop();
    }
  });

  it("the note's command makes a file that plays everywhere", { skip: WINDOWS && "the command is run by a POSIX shell here" }, async () => {
    const m = await serve([clip("old.avi")]);
    try {
      const deadline = Date.now() + 5000 * SLOW;
      while (!m.server.stderr().includes("\n") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const command = /run in the file's folder: (.*)\n/.exec(m.server.stderr())[1];
      execFileSync("sh", ["-c", command.replace(/^ffmpeg /, "ffmpeg -v error ")], { cwd: dir, timeout: 60000 });
      const n = await serve([clip("old.converted.mp4")]);
      try {
        assert.match(n.server.banner, /\nTracks: H\.264 video 320x240, AAC audio \(0:01\)\n/);
        assert.equal(n.server.stderr(), "");
      } finally {
        await n.server.stop();
      }
    } finally {
      await m.server.stop();
    }
  });
});

describe("two files of one name but their extension", { concurrency: true }, () => {
  it("each converts to NAME.EXT.converted.mp4; a converted file already there changes no name; run twice, the command refuses", async () => {
    const own = tempDir("one-base");
    for (const name of ["old.avi", "old.converted.mp4"]) fs.copyFileSync(clip(name === "old.avi" ? "old.avi" : "film.mp4"), path.join(own, name));
    fs.copyFileSync(clip("tv.ts"), path.join(own, "old.ts"));
    fs.copyFileSync(clip("clip.webm"), path.join(own, "other.webm"));
    const m = await serve([path.join(own, "old.avi"), path.join(own, "old.ts"), path.join(own, "other.webm"), clip("ac3.ts")]);
    try {
      const deadline = Date.now() + 5000 * SLOW;
      while (m.server.stderr().split("\n").length < 4 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      const q = "'";
      const outputs = [...m.server.stderr().matchAll(/ (\S+)\n/g)].map((match) => match[1]);
      assert.deepEqual(outputs, [`${q}./old.avi.converted.mp4${q}`, `${q}./old.ts.converted.mp4${q}`, `${q}./ac3.converted.mp4${q}`]);
      const got = [];
      for (const i of [0, 1, 2, 3]) got.push((await m.tracks(`/${i}/tracks`)).quoted_output);
      assert.deepEqual(got, ["'./old.avi.converted.mp4'", "'./old.ts.converted.mp4'", "'./other.converted.mp4'", "'./ac3.converted.mp4'"]);
      if (WINDOWS) return;
      const command = /run in the file's folder: (ffmpeg -n .*)\n/.exec(m.server.stderr())[1];
      const runIt = () => execFileSync("sh", ["-c", command.replace(/^ffmpeg /, "ffmpeg -v error ")], { cwd: own, timeout: 60000, stdio: "pipe" });
      runIt();
      const made = fs.readFileSync(path.join(own, "old.avi.converted.mp4"));
      assert.throws(runIt, (error) => error.status !== 0 && /already exists/.test(String(error.stderr)));
      assert.deepEqual(fs.readFileSync(path.join(own, "old.avi.converted.mp4")), made);
      assert.deepEqual(fs.readFileSync(path.join(own, "old.converted.mp4")), fs.readFileSync(clip("film.mp4")));
    } finally {
      await m.server.stop();
    }
  });
});

describe("how long each kind of file plays, from its headers or one read at its end", { concurrency: true }, () => {
  const own = tempDir("durations");
  const V7 = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=7.3"];
  const A7 = ["-f", "lavfi", "-i", "sine=frequency=440:duration=7.3"];
  // [file, ffmpeg's arguments]: the duration ffprobe gives, within 0.1 s, and
  // a transport stream's start time too.
  const KINDS = [
    ["a.mp4", [...V7, ...A7, "-c:v", "libx264", "-c:a", "aac"]],
    ["a.mov", [...V7, ...A7, "-c:v", "libx264", "-c:a", "aac"]],
    ["a.mkv", [...V7, ...A7, "-c:v", "libx264", "-c:a", "ac3"]],
    ["a.webm", [...V7, ...A7, "-c:v", "libvpx", "-c:a", "libopus"]],
    ["a.avi", [...V7, ...A7, "-c:v", "mpeg4", "-c:a", "libmp3lame"]],
    ["a.ts", [...V7, ...A7, "-c:v", "libx264", "-c:a", "aac"]],
    ["b.ts", [...V7, ...A7, "-c:v", "mpeg2video", "-c:a", "mp2"]],
    ["a.ogv", [...V7, ...A7, "-c:v", "libtheora", "-c:a", "libvorbis"]],
    ["a.opus", [...A7, "-c:a", "libopus"]],
    ["a.mp3", [...A7, "-c:a", "libmp3lame"]],
    ["cbr.mp3", [...A7, "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"]],
    ["a.flac", [...A7, "-c:a", "flac"]],
    ["a.wav", [...A7, "-c:a", "pcm_s16le"]],
  ];
  it("a Matroska file recorded live (no Duration): the last cluster's time, from a read at its end", async () => {
    const file = path.join(own, "live.mkv");
    fs.writeFileSync(file, execFileSync("ffmpeg", ["-v", "error", ...V7, ...A7, "-c:v", "libx264", "-c:a", "aac", "-live", "1", "-f", "matroska", "-"], { timeout: 60000, maxBuffer: 64 << 20 }));
    const m = await serve([file]);
    try {
      const info = await m.tracks("/tracks");
      assert.ok(info.duration > 6.3 && info.duration <= 7.3, `${info.duration} for a clip of 7.3 s`);
    } finally {
      await m.server.stop();
    }
  });
  for (const [name, args] of KINDS) {
    it(`${name}: the JSON's duration and start, and the Tracks line's`, async () => {
      const file = path.join(own, name);
      execFileSync("ffmpeg", ["-v", "error", "-y", ...args, file], { timeout: 60000 });
      const truth = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_entries", "format=duration,start_time", "-of", "json", file])).format;
      const m = await serve([file]);
      try {
        const info = await m.tracks("/tracks");
        assert.ok(Math.abs(info.duration - Number(truth.duration)) <= 0.1, `${info.duration} against ${truth.duration}`);
        assert.ok(Math.abs(info.start - (name.endsWith(".ts") ? Number(truth.start_time) : 0)) <= 0.01, `start ${info.start} against ${truth.start_time}`);
        assert.match(m.server.banner, /\nTracks: .* \(0:07\)\n/);
      } finally {
        await m.server.stop();
      }
    });
  }
});

describe("the tracks route", { concurrency: true }, () => {
  let m;
  before(async () => (m = await serve([clip("film.mp4"), clip("clip.webm"), clip("old.avi")])));
  after(() => m.server.stop());

  it("entry 0 at /tracks and /0/tracks, the others at /I/tracks", async () => {
    const film = {
      name: "film.mp4",
      modified: Math.floor(fs.statSync(clip("film.mp4")).mtimeMs / 1000),
      size: fs.statSync(clip("film.mp4")).size,
      platform: WINDOWS ? "windows" : "posix",
      quoted_name: "'./film.mp4'",
      quoted_base: "'./film'",
      quoted_output: "'./film.converted.mp4'",
      command_lead: WINDOWS ? "in PowerShell: " : "",
      duration: 1,
      start: 0,
      converter: CONVERTER_LINE !== "",
      container: "MP4",
      type: "video/mp4",
      tracks: [
        { kind: "video", codec: "H.264", codecs: "avc1.64000C", language: null, default: true, cover: false, name: null, language_label: null, width: 320, height: 240 },
        { kind: "audio", codec: "AAC", codecs: "mp4a.40.2", language: "eng", default: true, cover: false, name: null, language_label: "English" },
      ],
    };
    assert.deepEqual(await m.tracks("/tracks"), film);
    assert.deepEqual(await m.tracks("/0/tracks"), film);
    const webm = await m.tracks("/1/tracks");
    assert.deepEqual([webm.container, webm.type, webm.tracks.map((t) => `${t.kind} ${t.codec} ${t.codecs}`)], ["WebM", "video/webm", ["video VP8 vp8", "audio Opus opus"]]);
    const avi = await m.tracks("/2/tracks");
    assert.deepEqual([avi.container, avi.type, avi.tracks.map((t) => `${t.codec} ${t.codecs}`)], ["AVI", "video/x-msvideo", ["MPEG-4 Part 2 null", "MP3 null"]]);
  });

  it("HEAD: the header alone; the Host rule; a number out of range; another token", async () => {
    const head = (await m.ask("/tracks", undefined, "HEAD")).bytes.toString("latin1");
    assert.match(head, /^HTTP\/1\.1 200 OK\r\nContent-Type: application\/json\r\nContent-Length: \d+\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n$/);
    assert.match((await m.ask("/1/tracks", "Host: evil.example\r\n")).bytes.toString("latin1"), /^HTTP\/1\.1 403 Forbidden\r\n[^]*wrong host\n$/);
    assert.match((await m.ask("/3/tracks")).bytes.toString("latin1"), /^HTTP\/1\.1 404 Not Found\r\n[^]*no such media route\n$/);
    assert.match((await m.ask("/01/tracks")).bytes.toString("latin1"), /no such media route\n$/);
    const { bytes } = await m.server.exchange([`GET /media/${"0".repeat(32)}/tracks HTTP/1.1\r\nHost: 127.0.0.1:${m.server.port}\r\n\r\n`]);
    assert.match(bytes.toString("latin1"), /^HTTP\/1\.1 200 OK\r\nContent-Type: text\/html/);
  });
});

describe("files that change or mislead", { concurrency: true }, () => {
  it("a file replaced by another kind is probed anew", async () => {
    const own = path.join(tempDir("replaced"), "x.mp4");
    fs.copyFileSync(clip("film.mp4"), own);
    const m = await serve([own]);
    try {
      assert.equal((await m.tracks("/tracks")).container, "MP4");
      fs.copyFileSync(clip("clip.webm"), `${own}.new`);
      fs.renameSync(`${own}.new`, own);
      const now = await m.tracks("/tracks");
      assert.deepEqual([now.container, now.type, now.size], ["WebM", "video/mp4", fs.statSync(own).size]);
    } finally {
      await m.server.stop();
    }
  });

  it("hostile bytes through the route: an answer, and the server answers on", async () => {
    const hostile = path.join(tempDir("hostile"), "evil.mp4");
    // An ftyp, then a moov whose trak claims more than the moov holds, then noise.
    const be32 = (n) => Buffer.from([n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);
    fs.writeFileSync(hostile, Buffer.concat([be32(16), Buffer.from("ftypisom"), be32(0), be32(40), Buffer.from("moov"), be32(0x7fffffff), Buffer.from("trak"), Buffer.alloc(24, 0xff), Buffer.alloc(5000, 0x41)]));
    const m = await serve([hostile, clip("song.mp3")]);
    try {
      assert.deepEqual((await m.tracks("/tracks")).tracks, []);
      assert.equal((await m.tracks("/1/tracks")).container, "MP3");
    } finally {
      await m.server.stop();
    }
  });

  it("names of every kind give JSON that parses", { skip: WINDOWS && "such names cannot be made on Windows" }, async () => {
    const names = ['say "hi".mp3', "back\\slash.mp3", "new\nline.mp3", "tab\there.mp3", "bad\xff.mp3"];
    const own = tempDir("names");
    for (const name of names) fs.copyFileSync(clip("song.mp3"), Buffer.concat([Buffer.from(`${own}/`), Buffer.from(name, "latin1")]));
    const m = await serve([own]);
    try {
      const got = [];
      for (let i = 0; i < names.length; i++) got.push((await m.tracks(`/${i}/tracks`)).name);
      assert.deepEqual(got.sort(), names.map((n) => n.replace("\xff", "\ufffd")).sort());
    } finally {
      await m.server.stop();
    }
  });
});

// True where the bytes hold one a terminal acts on: a C0 control but LF and
// TAB, DEL, a C1 code point (U+0080-U+009F), or a byte that is no UTF-8 (a
// lone 0x9B is a C1 control to an eight-bit terminal).
function terminalActsOn(bytes) {
  const b = WINDOWS ? Buffer.from(bytes.toString("latin1").replace(/\r\n/g, "\n"), "latin1") : bytes;
  for (let i = 0; i < b.length; ) {
    const c = b[i];
    if (c < 0x80) {
      if ((c < 0x20 && c !== 0x0a && c !== 0x09) || c === 0x7f) return true;
      i++;
      continue;
    }
    const length = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    const piece = b.subarray(i, i + length);
    if (length === 0 || piece.length < length || Buffer.from(piece.toString("utf8")).compare(piece) !== 0) return true;
    if (c === 0xc2 && b[i + 1] < 0xa0) return true;
    i += length;
  }
  return false;
}

describe("names a terminal or a shell would act on", { concurrency: true }, () => {
  // [the file's name (latin1 bytes), as the banner shows it, the lead on POSIX, the quoted ./NAME on POSIX, on Windows]
  const NAMES = [
    ["it's.mkv", "it's.mkv", "", "'./it'\\''s.mkv'", "'./it''s.mkv'"],
    ["$(touch PWNED).mkv", "$(touch PWNED).mkv", "", "'./$(touch PWNED).mkv'", "'./$(touch PWNED).mkv'"],
    ["\x1b[3Dx; touch PWNED; echo .mkv", "\\x1B[3Dx; touch PWNED; echo .mkv", "in bash or zsh: ", "$'./\\x1B[3Dx; touch PWNED; echo .mkv'", null],
    ["bad\xff.mkv", "bad\\xFF.mkv", "in bash or zsh: ", "$'./bad\\xFF.mkv'", null],
    ["c1 \xc2\x9b'.mkv", "c1 \\xC2\\x9B'.mkv", "in bash or zsh: ", "$'./c1 \\xC2\\x9B\\'.mkv'", "'./c1 ''.mkv'"],
    ["it\xe2\x80\x99s.mkv", "it\xe2\x80\x99s.mkv", "", "'./it\xe2\x80\x99s.mkv'", "'./it\xe2\x80\x99\xe2\x80\x99s.mkv'"],
  ];
  for (const [raw, shown, lead, posix, windows] of NAMES) {
    const name = Buffer.from(raw, "latin1").toString("utf8");
    const skip = WINDOWS && windows === null && "Windows names hold no such bytes";
    it(`${JSON.stringify(shown)}: shown escaped, quoted for the shell, and its command makes the file alone`, { skip }, async () => {
      const own = tempDir("hostile-name");
      const file = Buffer.concat([Buffer.from(`${own}/`), Buffer.from(raw, "latin1")]);
      fs.copyFileSync(clip("old.mkv"), file);
      const m = await serve([own]); // a folder: its names reach the program as they are
      try {
        const deadline = Date.now() + 5000 * SLOW;
        while (!m.server.stderr().includes("\n") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
        assert.ok(!terminalActsOn(m.server.written()), JSON.stringify(m.server.written().toString("latin1")));
        const shownHere = WINDOWS ? Buffer.from(shown, "latin1").toString("utf8").replace(/\//g, "\\") : Buffer.from(shown, "latin1").toString("utf8");
        assert.ok(m.server.banner.includes(`${shownHere} (video/x-matroska,`), m.server.banner);
        const quoted = Buffer.from(WINDOWS ? windows : posix, "latin1").toString("utf8");
        const control = /\\x/.test(shown);
        const said = WINDOWS
          ? control ? "rename the file without control characters, then run: in PowerShell: " : "run in the file's folder, in PowerShell: "
          : lead ? `run in the file's folder, ${lead}` : "run in the file's folder: ";
        const note = m.server.stderr();
        assert.ok(note.includes(`; to convert it, ${said}ffmpeg -n -i ${quoted} -map `), note);
        const info = await m.tracks("/tracks");
        assert.deepEqual([info.platform, info.quoted_name, info.command_lead], [WINDOWS ? "windows" : "posix", quoted, WINDOWS ? said.replace("run in the file's folder, ", "") : lead]);
        if (WINDOWS) return;
        // Pasted into the shell it was written for, it makes the converted file and nothing else.
        const command = /(ffmpeg -n -i .*)\n/.exec(note)[1];
        execFileSync(lead ? "bash" : "sh", ["-c", command.replace(/^ffmpeg /, "ffmpeg -v error ")], { cwd: own, timeout: 60000 });
        const base = raw.slice(0, raw.lastIndexOf("."));
        assert.deepEqual(fs.readdirSync(own, { encoding: "buffer" }).map((b) => b.toString("latin1")).sort(), [raw, `${base}.converted.mp4`].sort());
      } finally {
        await m.server.stop();
      }
    });
  }

  it("an argument taken for an option: the command to play it, quoted where it needs it", { skip: WINDOWS && "such names cannot be made on Windows" }, async () => {
    const own = tempDir("option-name");
    const name = "-x \x1b[2J; touch PWNED.webm";
    fs.writeFileSync(path.join(own, name), "");
    const { status, stderr } = await run([name], { cwd: own });
    assert.equal(status, 2);
    assert.equal(stderr, "unknown option -x \\x1B[2J; touch PWNED.webm\nto play it: in bash or zsh: lumafox-tambourloft -- $'-x \\x1B[2J; touch PWNED.webm'\n");
  });
});
