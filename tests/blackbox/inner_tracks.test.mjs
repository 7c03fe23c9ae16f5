// The subtitle tracks inside a file, at the subtitles route after the files
// beside it: a Matroska file's SRT and ASS tracks read by the server (by its
// index, and by walking a file that has none), their times against the
// converter's own extraction; a 2 GB sparse file's track served in bounded
// reads; an MP4's timed text through the converter, and listed without one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import zlib from "node:zlib";

import { CONVERTER_LINE, SLOW, WINDOWS, startServer, tempDir } from "./harness.mjs";

const dir = tempDir("inner");
const file = (name) => path.join(dir, name);
const ffmpeg = (args, options = {}) => execFileSync("ffmpeg", ["-v", "error", "-y", ...args], { timeout: 60000, ...options });

const SRT = [
  "1", "00:00:00,500 --> 00:00:01,250", "Hello <i>there</i> & co", "",
  "2", "00:00:02,000 --> 00:00:03,000", "forged --> 00:00:09.000", "<font color=red>red</font> text", "",
  "3", "00:00:04,040 --> 00:00:05,960", "last", "",
].join("\n");
const ASS = [
  "[Script Info]", "ScriptType: v4.00+", "", "[V4+ Styles]",
  "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
  "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1",
  "", "[Events]", "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
  "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\an8}{\\i1}Bonjour{\\i0}, le\\Nmonde",
  "Dialogue: 0,0:00:03.10,0:00:04.00,Default,,0,0,0,,{\\p1}m 0 0 l 100 0{\\p0}{\\b1}Texte{\\b0}\\hici -- > <fin>",
  "",
].join("\n");
// The texts as the rules write them, cue by cue.
const SRT_TEXTS = ["Hello <i>there</i> &amp; co", "forged --&gt; 00:00:09.000\nred text", "last"];
const ASS_TEXTS = ["<i>Bonjour</i>, le\nmonde", "<b>Texte</b> ici -- > &lt;fin>"];

// A clip of 10 frames a second (a block a frame) with both tracks.
const MAKE = [
  "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=6", "-i", file("in.srt"), "-i", file("in.ass"),
  "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-g", "10", "-c:s", "copy",
  "-metadata:s:s:0", "language=eng", "-metadata:s:s:1", "language=fre", "-metadata:s:s:1", "title=Dialogue FR",
];

before(() => {
  fs.writeFileSync(file("in.srt"), SRT);
  fs.writeFileSync(file("in.ass"), ASS);
  ffmpeg([...MAKE, file("indexed.mkv")]);
  // Written to a pipe, the file has no index: the server walks its clusters.
  fs.writeFileSync(file("walked.mkv"), ffmpeg([...MAKE, "-f", "matroska", "-"], { maxBuffer: 1 << 26 }));
  fs.writeFileSync(file("indexed.srt"), "1\n00:00:00,100 --> 00:00:00,200\nBeside\n");
});

async function serve(args) {
  const server = await startServer(["--no-open", ...args]);
  const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const body = async (rest, method = "GET") => {
    const bytes = (await server.exchange([`${method} /media/${token}${rest} HTTP/1.1\r\n${host}\r\n`], { timeout: 20000 * SLOW })).bytes;
    const split = bytes.indexOf("\r\n\r\n");
    return { header: bytes.subarray(0, split + 4).toString("latin1"), text: bytes.subarray(split + 4).toString("utf8") };
  };
  return { server, body };
}

// A WebVTT body's cues: [start s, end s, text].
const cues = (vtt) =>
  vtt.split(/\n\n+/).filter((block) => block.includes("-->")).map((block) => {
    const lines = block.split("\n");
    const at = lines.findIndex((line) => line.includes("-->"));
    const seconds = (time) => time.split(":").reduce((sum, part) => sum * 60 + Number(part), 0);
    const [from, to] = lines[at].split(" --> ").map((t) => seconds(t.trim()));
    return [from, to, lines.slice(at + 1).join("\n")];
  });

const VTT_HEADER = "HTTP/1.1 200 OK\r\nContent-Type: text/vtt; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";

describe("text tracks inside a Matroska file", { concurrency: true }, () => {
  let m;
  before(async () => (m = await serve(["--", file("indexed.mkv"), file("walked.mkv")])));
  after(() => m.server.stop());

  it("listed after the file beside the video, with their names, languages, formats and places", async () => {
    assert.deepEqual(JSON.parse((await m.body("/subtitles")).text), [
      { label: "indexed.srt", language: null },
      { label: "English", language: "eng", in_file: true, format: "SRT", track: 1 },
      { label: "Dialogue FR", language: "fre", in_file: true, format: "ASS", track: 2 },
    ]);
    const tracks = JSON.parse((await m.body("/1/tracks")).text).tracks;
    assert.deepEqual(tracks.slice(1).map((t) => [t.codec, t.name, t.shown, t.text, t.pictures]), [
      ["SRT", null, true, true, false],
      ["ASS", "Dialogue FR", true, true, false],
    ]);
    const head = await m.body("/subtitles/1", "HEAD");
    assert.deepEqual(head, { header: VTT_HEADER, text: "" });
    assert.match((await m.body("/subtitles/3")).header, /^HTTP\/1.1 404 /);
    assert.match((await m.body("/1/subtitles/2")).header, /^HTTP\/1.1 404 /);
  });

  // [entry's routes, subtitles' numbers, how the server finds the blocks]
  for (const [rest, first, how] of [["", 1, "by the file's index"], ["/1", 0, "by walking the clusters"]]) {
    it(`${how}: the cues at the converter's times, within 1 ms, their texts by the rules`, async () => {
      for (const [k, texts] of [[0, SRT_TEXTS], [1, ASS_TEXTS]]) {
        const served = await m.body(`${rest}/subtitles/${first + k}`);
        assert.equal(served.header, VTT_HEADER);
        assert.ok(served.text.startsWith("WEBVTT\n\n"));
        const theirs = cues(ffmpeg(["-copyts", "-i", file("indexed.mkv"), "-map", `0:s:${k}`, "-f", "webvtt", "-"]).toString());
        const ours = cues(served.text);
        assert.equal(ours.length, theirs.length);
        ours.forEach(([from, to], i) => {
          assert.ok(Math.abs(from - theirs[i][0]) <= 0.001 && Math.abs(to - theirs[i][1]) <= 0.001, `${from} ${to} against ${theirs[i]}`);
        });
        assert.deepEqual(ours.map((cue) => cue[2]), texts);
      }
    });
  }
});

// Matroska elements made by hand: an ID, a size of 8 bytes, the payload.
const id = (n) => Buffer.from(n.toString(16).padStart(n > 0xffffff ? 8 : n > 0xffff ? 6 : n > 0xff ? 4 : 2, "0"), "hex");
const size = (n) => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(n)); b[0] = 0x01; return b; };
const el = (i, ...parts) => { const payload = Buffer.concat(parts); return Buffer.concat([id(i), size(payload.length), payload]); };
const uint = (i, v) => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(v)); return el(i, b); };
const str = (i, s) => el(i, Buffer.from(s));

// A Matroska file of 2 GB, mostly holes: 20 clusters, each 1 MB of small
// video blocks, a video block of 100 MB and a subtitle block, and an index of
// the subtitle blocks at its end. Walking the clusters would read the small
// blocks' 20 MB; the index leads past them.
function sparseFile(name) {
  const VIDEO = 100 << 20;
  const text = (n) => Buffer.from(`cue ${n}`);
  const block = (n) => el(0xa0, el(0xa1, Buffer.from([0x82, 0, 0, 0]), text(n)), uint(0x9b, 500));
  const videoHead = Buffer.concat([
    ...Array.from({ length: 32768 }, () => el(0xa3, Buffer.from([0x81, 0, 0, 0]), Buffer.alloc(15, 7))),
    id(0xa3), size(4 + VIDEO), Buffer.from([0x81, 0, 0, 0x80]),
  ]);
  const header = el(0x1a45dfa3, str(0x4282, "matroska"));
  const tracks = el(0x1654ae6b,
    el(0xae, uint(0xd7, 1), uint(0x83, 1), str(0x86, "V_MPEG4/ISO/AVC")),
    el(0xae, uint(0xd7, 2), uint(0x83, 0x11), str(0x86, "S_TEXT/UTF8"), str(0x22b59c, "eng")));
  const seekHeadSize = el(0x114d9b74, el(0x4dbb, el(0x53ab, id(0x1c53bb6b)), uint(0x53ac, 0))).length;
  const info = el(0x1549a966, uint(0x2ad7b1, 1000000));
  const clusters = [];
  let at = seekHeadSize + info.length + tracks.length; // relative to the segment's data
  for (let n = 0; n < 20; n++) {
    const time = uint(0xe7, n * 1000);
    const sub = block(n);
    const payloadLength = time.length + videoHead.length + VIDEO + sub.length;
    clusters.push({ at, time, sub, payloadLength, head: Buffer.concat([id(0x1f43b675), size(payloadLength)]) });
    at += 12 + payloadLength;
  }
  const cuesPosition = at;
  const cues = el(0x1c53bb6b, ...clusters.map((c, n) =>
    el(0xbb, uint(0xb3, n * 1000), el(0xb7, uint(0xf7, 2), uint(0xf1, c.at), uint(0xf0, c.time.length + videoHead.length + VIDEO)))));
  const seekHead = el(0x114d9b74, el(0x4dbb, el(0x53ab, id(0x1c53bb6b)), uint(0x53ac, cuesPosition)));
  const segmentLength = cuesPosition + cues.length;
  const fd = fs.openSync(name, "w");
  let offset = 0;
  const write = (bytes) => { fs.writeSync(fd, bytes, 0, bytes.length, offset); offset += bytes.length; };
  write(header);
  write(Buffer.concat([id(0x18538067), size(segmentLength)]));
  write(seekHead); write(info); write(tracks);
  for (const c of clusters) {
    write(c.head); write(c.time); write(videoHead);
    offset += VIDEO; // a hole
    write(c.sub);
  }
  write(cues);
  fs.closeSync(fd);
}

describe("a 2 GB file's track", () => {
  it("served whole in bounded reads", { skip: WINDOWS && "the bytes a process read are counted by Linux" }, async () => {
    const big = file("big.mkv");
    sparseFile(big);
    assert.ok(fs.statSync(big).size > 2e9);
    const m = await serve(["--media", big]);
    try {
      const readBytes = () => Number(/^rchar: (\d+)$/m.exec(fs.readFileSync(`/proc/${m.server.child.pid}/io`, "utf8"))[1]);
      await m.body("/tracks"); // probed before the count starts
      const before = readBytes();
      const served = await m.body("/subtitles/0");
      const read = readBytes() - before;
      assert.deepEqual(cues(served.text), Array.from({ length: 20 }, (_, n) => [n, n + 0.5, `cue ${n}`]));
      assert.ok(read < 8 << 20, `${read} bytes read of ${fs.statSync(big).size}`);
    } finally {
      await m.server.stop();
      fs.rmSync(big);
    }
  });
});

describe("an MP4's timed text", { concurrency: true }, () => {
  const mp4 = file("text.mp4");
  before(() => ffmpeg(["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=6", "-i", file("in.srt"), "-map", "0", "-map", "1",
    "-c:v", "libx264", "-c:s", "mov_text", "-metadata:s:s:0", "language=spa", mp4]));

  it("through the converter, made safe on its way", { skip: !CONVERTER_LINE && "no converter here" }, async () => {
    const m = await serve(["--media", mp4]);
    try {
      assert.deepEqual(JSON.parse((await m.body("/subtitles")).text), [
        { label: "Spanish", language: "spa", in_file: true, format: "timed text", track: 1 },
      ]);
      const served = await m.body("/subtitles/0");
      assert.equal(served.header, VTT_HEADER);
      assert.deepEqual(cues(served.text), [
        [0.5, 1.25, SRT_TEXTS[0]],
        [2, 3, "forged --&gt; 00:00:09.000\nred text"],
        [4.04, 5.96, "last"],
      ]);
    } finally {
      await m.server.stop();
    }
  });

  it("without a converter, listed in the tracks as not shown, and no route", async () => {
    const m = await serve(["--no-convert", "--media", mp4]);
    try {
      assert.deepEqual(JSON.parse((await m.body("/subtitles")).text), []);
      const track = JSON.parse((await m.body("/tracks")).text).tracks[1];
      assert.deepEqual([track.codec, track.shown, track.text, track.pictures], ["timed text", false, true, false]);
      assert.match((await m.body("/subtitles/0")).header, /^HTTP\/1.1 404 /);
    } finally {
      await m.server.stop();
    }
  });
});

describe("a zlib-compressed text track", { concurrency: true }, () => {
  const packed = file("packed.mkv");
  before(() => {
    const header = el(0x1a45dfa3, uint(0x4286, 1), uint(0x42f7, 1), uint(0x42f2, 4), uint(0x42f3, 8), str(0x4282, "matroska"),
      uint(0x4287, 4), uint(0x4285, 2));
    const info = el(0x1549a966, uint(0x2ad7b1, 1000000), str(0x4d80, "test"), str(0x5741, "test"));
    const tracks = el(0x1654ae6b, el(0xae, uint(0xd7, 1), uint(0x73c5, 1), uint(0x83, 0x11), str(0x86, "S_TEXT/UTF8"),
      str(0x22b59c, "eng"), el(0x6d80, el(0x6240, el(0x5034, uint(0x4254, 0))))));
    const block = (at, text, length) =>
      el(0xa0, el(0xa1, Buffer.from([0x81, 0, at, 0]), zlib.deflateSync(Buffer.from(text))), uint(0x9b, length));
    const cluster = el(0x1f43b675, uint(0xe7, 0), block(100, "Packed one", 900), block(200, "Packed & two", 500));
    fs.writeFileSync(packed, Buffer.concat([header, el(0x18538067, info, tracks, cluster)]));
  });

  it("through the converter", { skip: !CONVERTER_LINE && "no converter here" }, async () => {
    const m = await serve(["--media", packed]);
    try {
      assert.deepEqual(JSON.parse((await m.body("/subtitles")).text), [
        { label: "English", language: "eng", in_file: true, format: "SRT", track: 0 },
      ]);
      assert.deepEqual(cues((await m.body("/subtitles/0")).text), [[0.1, 1, "Packed one"], [0.2, 0.7, "Packed &amp; two"]]);
    } finally {
      await m.server.stop();
    }
  });

  it("said to be compressed, and not shown, without a converter", async () => {
    const m = await serve(["--no-convert", "--media", packed]);
    try {
      assert.deepEqual(JSON.parse((await m.body("/subtitles")).text), []);
      const track = JSON.parse((await m.body("/tracks")).text).tracks[0];
      assert.deepEqual([track.codec, track.compressed, track.shown], ["SRT", true, false]);
    } finally {
      await m.server.stop();
    }
  });
});
