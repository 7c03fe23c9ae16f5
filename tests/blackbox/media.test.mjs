// --media FILE: the option and its errors, the route /media/TOKEN with its Host
// rule, byte ranges, HEAD, the refusals, the content types, and files that
// change under the server. Every other request is answered as without it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
  CONVERTER_LINE,
  DESCRIPTOR_LIMIT,
  SLOW,
  WINDOWS,
  answer,
  connect,
  get,
  limited,
  openDescriptors,
  readToClose,
  reservePort,
  run,
  sleep,
  startServer,
  stubOpener,
  takeAllButOne,
  tempDir,
  withoutOverride,
} from "./harness.mjs";


// The send buffer can grow to tcp_wmem's maximum; a file several times that
// size cannot be taken in by the kernel while the peer reads nothing.
const SEND_BUFFER_MOST = Number(fs.readFileSync("/proc/sys/net/ipv4/tcp_wmem", "utf8").trim().split(/\s+/)[2]);
const HUGE = 4 * SEND_BUFFER_MOST;

const bytesOf = (length, seed = 0) => Buffer.from(Array.from({ length }, (_, i) => (i * 7919 + seed) % 251));
const CLIP = bytesOf(50000);

const ok = (type, size) =>
  `HTTP/1.1 200 OK\r\nContent-Type: ${type}\r\nContent-Length: ${size}\r\nAccept-Ranges: bytes\r\n` +
  `Cache-Control: no-store\r\nConnection: close\r\n\r\n`;
const partial = (type, first, last, size) =>
  `HTTP/1.1 206 Partial Content\r\nContent-Type: ${type}\r\nContent-Length: ${last - first + 1}\r\n` +
  `Content-Range: bytes ${first}-${last}/${size}\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\n` +
  `Connection: close\r\n\r\n`;
const unsatisfiable = (size) =>
  `HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nContent-Range: bytes */${size}\r\n` +
  `Cache-Control: no-store\r\nConnection: close\r\n\r\n`;
// Each refusal by its status (or, for the two of 403, its name): [status, reason, text, further header lines].
const REFUSALS = {
  400: [400, "Bad Request", "bad request head\n"],
  403: [403, "Forbidden", "wrong host\n"],
  access: [403, "Forbidden", "no access to media file\n"],
  404: [404, "Not Found", "no media file\n"],
  431: [431, "Request Header Fields Too Large", "request head too long\n"],
  503: [503, "Service Unavailable", "busy, try again\n", "Retry-After: 1\r\n"],
};
const refusal = (kind, headOnly = false) => {
  const [status, reason, text, extra = ""] = REFUSALS[kind];
  return (
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ${text.length}\r\n` +
    `${extra}Cache-Control: no-store\r\nConnection: close\r\n\r\n${headOnly ? "" : text}`
  );
};

// A server playing the file: { server, token, path(), request(headers, options) }.
// With file null, options.args and options.command start it (harness's limited(), withoutOverride()).
async function serveMedia(file, options = {}) {
  const server = file === null ? await startServer(options.args, { command: options.command }) : await startServer(["--no-open", "--media", file]);
  const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
  const target = `/media/${token}`;
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  return {
    server,
    token,
    target,
    host,
    // A request for the media with the Host header and more header lines.
    ask: (headers = "", { method = "GET", ...options } = {}) =>
      server.exchange([`${method} ${target} HTTP/1.1\r\n${host}${headers}\r\n`], options),
  };
}

// Writes the file (bytes, or a length to make sparse) in a fresh folder and
// runs body(m, file) against a server playing it.
async function withMediaFile(name, content, body) {
  const file = path.join(tempDir("media"), name);
  fs.writeFileSync(file, typeof content === "number" ? "" : content);
  if (typeof content === "number") fs.truncateSync(file, content);
  const m = await serveMedia(file);
  try {
    await body(m, file);
  } finally {
    await m.server.stop();
  }
}

describe("--media: the option", { concurrency: true }, () => {
  const dir = tempDir("media");
  const clip = path.join(dir, "clip.webm");
  fs.writeFileSync(clip, CLIP);
  fs.mkdirSync(path.join(dir, "folder.mp4"));

  // [arguments, status, stderr]
  const ERRORS = [
    [["--media"], 2, "--media needs FILE\n"],
    [["--media", path.join(dir, "missing.mp4")], 2, `invalid media file ${path.join(dir, "missing.mp4")}\n`],
    [[`--media=${path.join(dir, "folder.mp4")}`], 2, `invalid media file ${path.join(dir, "folder.mp4")}\n`],
    [["--media", clip, "--media", "--help"], 2, "invalid media file --help\n"],
    [["--media", "--help"], 2, "invalid media file --help\n"],
  ];
  for (const [args, status, stderr] of ERRORS) {
    it(`${JSON.stringify(args.map((a) => a.replace(dir, "DIR")))}: status ${status}`, async () => {
      const result = await run(["--no-open", "--port", "0", ...args]);
      assert.deepEqual(result, { status, stdout: "", stderr });
    });
  }

  it("the usage names it, before the files after --", async () => {
    const { stdout } = await run(["--help"]);
    assert.ok(
      stdout.includes(
        "Media: --media FILE plays FILE in the page instead of the demo clip.\n" +
          "Subtitles: --subtitles FILE adds FILE (.srt or .vtt) to the video's subtitles.\n" +
          "Files: lumafox-tambourloft [OPTIONS] -- FILE... plays the files, or a folder's videos, in order.\n",
      ),
      stdout,
    );
  });

  // [arguments, whether the run has media]
  const RUNS = [
    [["--media", clip], true],
    [[`--media=${clip}`, "--fullscreen"], true],
    [["--media", clip, "--media="], false],
    [["--media", ""], false],
    [["--media=", `--media=${clip}`], true],
  ];
  for (const [args, media] of RUNS) {
    it(`${JSON.stringify(args.map((a) => a.replace(dir, "DIR")))}: ${media ? "the banner and URL name it" : "as without it"}`, async () => {
      const server = await startServer(["--no-open", ...args]);
      try {
        const fullscreen = args.includes("--fullscreen");
        const url = `http://127.0.0.1:${server.port}/?theme=github-dark${fullscreen ? "&fullscreen" : ""}`;
        const first = `Tambour Loft Player theme=github-dark geometry=1600x1100 fullscreen=${fullscreen ? 1 : 0} ${url}`;
        if (media) {
          const pattern = new RegExp(
            `^${first.replace(/[.?]/g, "\\$&")}&media=[0-9a-f]{32}\\nMedia: ${clip.replace(/[.\\]/g, "\\$&")} \\(video/webm, ${CLIP.length} bytes\\)\\nTracks: none found \\(unknown\\)\\n${CONVERTER_LINE.replace(/[.\\]/g, "\\$&")}\\(Ctrl-C to stop\\)\\n$`,
          );
          assert.match(server.banner, pattern);
        } else {
          assert.equal(server.banner, `${first}\n(Ctrl-C to stop)\n`);
        }
      } finally {
        await server.stop();
      }
    });
  }

  it("each run has a token of its own", async () => {
    const [a, b] = await Promise.all([serveMedia(clip), serveMedia(clip)]);
    try {
      assert.notEqual(a.token, b.token);
    } finally {
      await Promise.all([a.server.stop(), b.server.stop()]);
    }
  });

  it("with --quiet the media line goes with the banner; the browser still gets the token", async () => {
    const opener = stubOpener();
    const port = await reservePort();
    const server = await startServer(["--quiet", "--media", clip], { env: opener.env, port });
    try {
      const deadline = Date.now() + 10000 * SLOW;
      while (Date.now() < deadline && !opener.opened()) await sleep(50);
      const token = /&media=([0-9a-f]{32})\n$/.exec(opener.opened())?.[1];
      assert.ok(token, `opened ${opener.opened()}`);
      assert.equal(server.stdout(), "");
      // (Windows's start passes the opener's own standard error on after it.)
      assert.ok(server.stderr().startsWith(`open: ${opener.opened()}`), `the URL on standard error too: ${server.stderr()}`);
      const { bytes } = await server.exchange([`HEAD /media/${token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`]);
      assert.equal(bytes.toString("latin1"), ok("video/webm", CLIP.length));
    } finally {
      await server.stop();
    }
  });

  // The URL holds the only copy of the token: a quiet run still says it,
  // once, on standard error, whether the browser is asked or not. Without a
  // token, quiet stays silent.
  // [arguments, whether "open: URL" is said]
  const QUIET = [
    [["--quiet", "--no-open", "--media", clip], true],
    [["--no-open", "--quiet", "--fullscreen", `--media=${clip}`], true],
    [["--quiet", "--no-open", "--media", clip, "--verbose"], false],
    [["--quiet", "--no-open"], false],
    [["--quiet", "--no-open", "--media", ""], false],
  ];
  for (const [args, said] of QUIET) {
    it(`${JSON.stringify(args.map((a) => a.replace(dir, "DIR")))}: ${said ? "the URL on standard error" : "no open: line"}`, async () => {
      const port = await reservePort();
      const server = await startServer(args, { port });
      try {
        // Whatever is said is written before the first answer.
        await server.exchange([get("/")]);
        const deadline = Date.now() + 5000 * SLOW;
        while (said && !server.stderr().endsWith("\n") && Date.now() < deadline) await sleep(20);
        await sleep(100);
        if (!said) {
          assert.doesNotMatch(server.stderr(), /open:/);
          return;
        }
        const url = /^open: (http:\/\/127\.0\.0\.1:(\d+)\/\?theme=github-dark(&fullscreen)?&media=([0-9a-f]{32}))\n$/.exec(server.stderr());
        assert.ok(url, `stderr ${JSON.stringify(server.stderr())}`);
        assert.equal(server.stdout(), "");
        assert.equal(Number(url[2]), port);
        const { bytes } = await server.exchange([`HEAD /media/${url[4]} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`]);
        assert.equal(bytes.toString("latin1"), ok("video/webm", CLIP.length));
      } finally {
        await server.stop();
      }
    });
  }
});

describe("the media route", { concurrency: true }, () => {
  const dir = tempDir("media");
  const clip = path.join(dir, "clip.webm");
  fs.writeFileSync(clip, CLIP);
  const size = CLIP.length;
  const type = "video/webm";
  let m;
  before(async () => (m = await serveMedia(clip)));
  after(() => m.server.stop());

  // [Range and other header lines, expected header, body start, body end (exclusive)]
  const RANGES = [
    ["", () => ok(type, size), 0, size],
    ["Range: bytes=0-\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=100-199\r\n", () => partial(type, 100, 199, size), 100, 200],
    ["Range: bytes=49999-49999\r\n", () => partial(type, 49999, 49999, size), 49999, 50000],
    ["Range: bytes=40000-99999999\r\n", () => partial(type, 40000, size - 1, size), 40000, size],
    ["Range: bytes=40000-99999999999999999999999\r\n", () => partial(type, 40000, size - 1, size), 40000, size],
    ["Range: bytes=-500\r\n", () => partial(type, size - 500, size - 1, size), size - 500, size],
    ["Range: bytes=-50000\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=-99999999999999999999999\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["rAnGe:   BYTES=10-19 \t\r\n", () => partial(type, 10, 19, size), 10, 20],
    ["Range: bytes=50000-\r\n", () => unsatisfiable(size), 0, 0],
    ["Range: bytes=99999999999999999999999-\r\n", () => unsatisfiable(size), 0, 0],
    ["Range: bytes=-0\r\n", () => unsatisfiable(size), 0, 0],
    // Numbers just past 2^64 (they would wrap to 0 and to 5), and the largest that fits.
    ["Range: bytes=18446744073709551616-\r\n", () => unsatisfiable(size), 0, 0],
    ["Range: bytes=18446744073709551621-\r\n", () => unsatisfiable(size), 0, 0],
    ["Range: bytes=0-18446744073709551616\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=0-18446744073709551621\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=0-18446744073709551615\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=-18446744073709551616\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=-18446744073709551621\r\n", () => partial(type, 0, size - 1, size), 0, size],
    ["Range: bytes=18446744073709551616-18446744073709551621\r\n", () => unsatisfiable(size), 0, 0],
    // Ignored: the whole file.
    ["Range: bytes=200-100\r\n", () => ok(type, size), 0, size],
    ["Range: bytes=0-1,5-6\r\n", () => ok(type, size), 0, size],
    ["Range: bytes=0-1\r\nRange: bytes=2-3\r\n", () => ok(type, size), 0, size],
    ["Range: items=0-1\r\n", () => ok(type, size), 0, size],
    ["Range: bytes= 0-1\r\n", () => ok(type, size), 0, size],
    ["Range: bytes=0 -1\r\n", () => ok(type, size), 0, size],
    ["Range: bytes=0x10-\r\n", () => ok(type, size), 0, size],
    ["Range: bytes=-\r\n", () => ok(type, size), 0, size],
    ["Range: bytes=0-1\r\nIf-Range: \"x\"\r\n", () => ok(type, size), 0, size],
  ];
  for (const [headers, expected, start, end] of RANGES) {
    for (const method of ["GET", "HEAD"]) {
      it(`${method} ${JSON.stringify(headers)}`, async () => {
        const { bytes, reset } = await m.ask(headers, { method });
        const header = expected();
        assert.equal(reset, false);
        assert.equal(bytes.subarray(0, header.length).toString("latin1"), header);
        const body = method === "HEAD" ? Buffer.alloc(0) : CLIP.subarray(start, end);
        assert.ok(bytes.subarray(header.length).equals(body), `body of ${bytes.length - header.length} bytes`);
      });
    }
  }

  // [first line and header lines (null: the right Host), expected answer]
  const HOSTS = [
    [() => `Host: 127.0.0.1:${m.server.port}\r\n`, "whole"],
    [() => `host: LOCALHOST:${m.server.port}\r\n`, "whole"],
    [() => `HOST:  localhost:${m.server.port}  \r\n`, "whole"],
    [() => "", 403],
    [() => "Host: 127.0.0.1\r\n", 403],
    [() => `Host: 127.0.0.1:${m.server.port + 1}\r\n`, 403],
    [() => `Host: 127.0.0.1:0${m.server.port}\r\n`, 403],
    [() => `Host: evil.example:${m.server.port}\r\n`, 403],
    [() => `Host: 127.0.0.1:${m.server.port}\r\nHost: 127.0.0.1:${m.server.port}\r\n`, 403],
    [() => `Host: [::1]:${m.server.port}\r\n`, 403],
  ];
  for (const [hostLines, expected] of HOSTS) {
    it(`Host ${JSON.stringify(hostLines.toString().replace(/^\(\) => /, ""))}: ${expected}`, async () => {
      const { bytes } = await m.server.exchange([`GET ${m.target} HTTP/1.1\r\n${hostLines()}\r\n`]);
      const want = expected === "whole" ? Buffer.concat([Buffer.from(ok(type, size)), CLIP]) : Buffer.from(refusal(expected));
      assert.ok(bytes.equals(want), `got ${bytes.subarray(0, 80)}`);
    });
  }

  it("HEAD of a refusal: its header only", async () => {
    const { bytes } = await m.server.exchange([`HEAD ${m.target} HTTP/1.1\r\nHost: nowhere\r\n\r\n`]);
    assert.equal(bytes.toString("latin1"), refusal(403, true));
  });

  it("any other method is answered as GET", async () => {
    const { bytes } = await m.ask("Range: bytes=0-9\r\n", { method: "POST" });
    assert.equal(bytes.toString("latin1"), partial(type, 0, 9, size) + CLIP.subarray(0, 10).toString("latin1"));
  });

  it("a head that arrives in pieces is read whole, up to its blank line", async () => {
    const first = `GET ${m.target} HTTP/1.1\r\n`;
    const { bytes } = await m.server.exchange([first, m.host, "Range: bytes=5-", "9\r\n", "\r\n"], { pause: 50 });
    assert.equal(bytes.toString("latin1"), partial(type, 5, 9, size) + CLIP.subarray(5, 10).toString("latin1"));
  });

  for (const method of ["GET", "HEAD"]) {
    it(`${method} with a head past 16 KiB: 431${method === "HEAD" ? ", its header only" : ""}`, async () => {
      const filler = `X-Filler: ${"f".repeat(1000)}\r\n`.repeat(17);
      const { bytes, reset } = await m.ask(filler, { method });
      assert.equal(reset, false);
      assert.equal(bytes.toString("latin1"), refusal(431, method === "HEAD"));
    });
  }

  // Heads RFC 9112 lets a server refuse, each of which could hide or forge a
  // header line: [header lines after Host, or the whole head as a function]
  const MALFORMED = [
    ["X: a\rb\r\nRange: bytes=0-1\r\n"],
    ["X: a\nRange: bytes=0-1\r\n"],
    ["Range: bytes=0-1\n"],
    ["X: a\r\n folded\r\n"],
    ["X: a\r\n\tfolded\r\n"],
    ["Range : bytes=0-1\r\n"],
    ["Range\t: bytes=0-1\r\n"],
    ["no colon here\r\n"],
    [": no name\r\n"],
    [() => `GET ${m.target} HTTP/1.1\r\n ${m.host}\r\n`],
    [() => `GET ${m.target} HTTP/1.1\r\n${m.host}Range: bytes=0-1\n\n`],
    [() => `GET ${m.target} HTTP/1.1\r\n${m.host}\n`],
  ];
  for (const [lines] of MALFORMED) {
    it(`a malformed head ${JSON.stringify(String(lines).replace(/^\(\) => /, ""))}: 400`, async () => {
      const head = typeof lines === "function" ? lines() : `GET ${m.target} HTTP/1.1\r\n${m.host}${lines}\r\n`;
      const { bytes } = await m.server.exchange([head]);
      assert.equal(bytes.toString("latin1"), refusal(400));
    });
  }

  // The target in absolute form (RFC 9112, 3.2.2): [target, Host lines, expected answer]
  const ABSOLUTE = [
    [() => `http://127.0.0.1:${m.server.port}${m.target}`, () => m.host, "whole"],
    [() => `HTTP://LocalHost:${m.server.port}${m.target}?t=1`, () => m.host, "whole"],
    [() => `hTtP://localhost:${m.server.port}${m.target}`, () => `Host: localhost:${m.server.port}\r\n`, "whole"],
    [() => `http://127.0.0.1:${m.server.port + 1}${m.target}`, () => m.host, 403],
    [() => `http://evil.example:${m.server.port}${m.target}`, () => m.host, 403],
    [() => `http://127.0.0.1${m.target}`, () => m.host, 403],
    [() => `http://127.0.0.1:${m.server.port}${m.target}`, () => "", 403],
    [() => `http://127.0.0.1:${m.server.port}${m.target}`, () => "Host: evil.example\r\n", 403],
    [() => `https://127.0.0.1:${m.server.port}${m.target}`, () => m.host, 400],
    [() => `http://user@127.0.0.1:${m.server.port}${m.target}`, () => m.host, 400],
    [() => `http://user:pw@evil.example${m.target}`, () => m.host, 400],
  ];
  for (const [target, hostLines, expected] of ABSOLUTE) {
    it(`GET ${String(target).replace(/^\(\) => /, "")} with ${String(hostLines).replace(/^\(\) => /, "")}: ${expected}`, async () => {
      const { bytes } = await m.server.exchange([`GET ${target()} HTTP/1.1\r\n${hostLines()}\r\n`]);
      const want = expected === "whole" ? Buffer.concat([Buffer.from(ok(type, size)), CLIP]) : Buffer.from(refusal(expected));
      assert.ok(bytes.equals(want), `got ${bytes.subarray(0, 80)}`);
    });
  }

  for (const [length, expected] of [[16384, "read"], [16385, 431]]) {
    it(`a head of exactly ${length} bytes: ${expected}`, async () => {
      const base = `GET ${m.target} HTTP/1.1\r\n${m.host}Range: bytes=0-0\r\n`;
      const filler = `X-Filler: ${"f".repeat(length - base.length - 2 - 12)}\r\n`;
      const head = `${base}${filler}\r\n`;
      assert.equal(head.length, length);
      const { bytes } = await m.server.exchange([head]);
      const want = expected === "read" ? partial(type, 0, 0, size) + CLIP.subarray(0, 1).toString("latin1") : refusal(431);
      assert.equal(bytes.toString("latin1"), want);
    });
  }

  it("a zero byte in the head: 400", async () => {
    const { bytes } = await m.server.exchange([Buffer.from(`GET ${m.target} HTTP/1.1\r\n${m.host}X-A: a\0b\r\n\r\n`, "latin1")]);
    assert.equal(bytes.toString("latin1"), refusal(400));
  });

  it("a head that never ends is let go at the request deadline, without an answer", async () => {
    const { bytes, ms } = await m.server.exchange([`GET ${m.target} HTTP/1.1\r\n${m.host}`], { timeout: 15000 * SLOW });
    assert.equal(bytes.length, 0);
    assert.ok(ms >= 4500, `closed after ${ms} ms`);
  });

  // Requests that are no media request get what they get without --media.
  const OTHERS = [
    [() => get(`/media/${"0".repeat(32)}`), "page"],
    [() => get(`/media/${m.token.toUpperCase()}`), "page"],
    [() => get(`/media/${m.token}x`), "page"],
    [() => get(`/media/`), "page"],
    [() => `GET /media/${m.token}\r\n\r\n`, "page"],
    [() => get(`/screenshot.png?media=${m.token}`), "capture"],
    [() => get("/?theme=github-dark"), "page"],
  ];
  for (const [request, kind] of OTHERS) {
    it(`${JSON.stringify(request.toString().replace(/^\(\) => /, ""))}: the ${kind}`, async () => {
      const { bytes } = await m.server.exchange([request()]);
      assert.ok(bytes.equals(answer(kind)), `got ${bytes.subarray(0, 80)}`);
    });
  }

  it("the path may carry a query or a fragment", async () => {
    for (const suffix of ["?t=1", "#t=3"]) {
      const { bytes } = await m.server.exchange([`GET ${m.target}${suffix} HTTP/1.1\r\n${m.host}Range: bytes=0-0\r\n\r\n`]);
      assert.equal(bytes.toString("latin1"), partial(type, 0, 0, size) + CLIP.subarray(0, 1).toString("latin1"), suffix);
    }
  });
});

describe("the media file's content type", { concurrency: true }, () => {
  const dir = tempDir("media");
  // [file name, content type]
  const TYPES = [
    ["a.mp4", "video/mp4"],
    ["a.M4V", "video/mp4"],
    ["a.mov", "video/mp4"],
    ["a.WebM", "video/webm"],
    ["a.mkv", "video/x-matroska"],
    ["a.ogv", "video/ogg"],
    ["a.ogg", "audio/ogg"],
    ["a.oga", "audio/ogg"],
    ["a.opus", "audio/ogg"],
    ["a.mp3", "audio/mpeg"],
    ["a.m4a", "audio/mp4"],
    ["a.aac", "audio/aac"],
    ["a.FLAC", "audio/flac"],
    ["a.wav", "audio/wav"],
    ["a.avi", "video/x-msvideo"],
    ["a.ts", "video/mp2t"],
    ["a.M2TS", "video/mp2t"],
    ["a.mts", "video/mp2t"],
    ["a.mpg", "application/octet-stream"],
    ["mp4", "application/octet-stream"],
    ["a.mp4.txt", "application/octet-stream"],
  ];
  // Windows drops a file name's trailing dot, so there "a." names "a".
  if (!WINDOWS) TYPES.push(["a.", "application/octet-stream"]);
  for (const [name, type] of TYPES) {
    it(`${name}: ${type}`, async () => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, "0123456789");
      const m = await serveMedia(file);
      try {
        assert.match(m.server.banner, new RegExp(`\\nMedia: .* \\(${type.replace("/", "\\/")}, 10 bytes\\)\\n`));
        const { bytes } = await m.ask("", { method: "HEAD" });
        assert.equal(bytes.toString("latin1"), ok(type, 10));
      } finally {
        await m.server.stop();
      }
    });
  }
});

describe("a media file that changes under the server", { concurrency: true }, () => {
  it("removed after the start: 404, and back again: served", () =>
    withMediaFile("clip.mp4", CLIP, async (m, file) => {
      fs.rmSync(file);
      assert.equal((await m.ask()).bytes.toString("latin1"), refusal(404));
      assert.equal((await m.ask("", { method: "HEAD" })).bytes.toString("latin1"), refusal(404, true));
      fs.mkdirSync(file);
      assert.equal((await m.ask()).bytes.toString("latin1"), refusal(404), "a folder in its place");
      fs.rmdirSync(file);
      fs.writeFileSync(file, "abc");
      assert.equal((await m.ask()).bytes.toString("latin1"), ok("video/mp4", 3) + "abc");
    }));

  // What the system says when the file will not open decides the answer:
  // only a file that is not there is gone for the browser.
  it("unreadable by its mode: 403 (HEAD: its header); readable again: served", { skip: WINDOWS && "no file modes under wine" }, async () => {
    const file = path.join(tempDir("media"), "clip.webm");
    fs.writeFileSync(file, CLIP);
    const { args, command } = withoutOverride(["--no-open", "--media", file]);
    const m = await serveMedia(null, { args, command });
    try {
      fs.chmodSync(file, 0o000);
      assert.equal((await m.ask()).bytes.toString("latin1"), refusal("access"));
      assert.equal((await m.ask("", { method: "HEAD" })).bytes.toString("latin1"), refusal("access", true));
      fs.chmodSync(file, 0o644);
      assert.equal((await m.ask("Range: bytes=0-2\r\n")).bytes.toString("latin1"), partial("video/webm", 0, 2, CLIP.length) + CLIP.subarray(0, 3).toString("latin1"));
    } finally {
      await m.server.stop();
    }
  });

  it("out of descriptors: 503 with Retry-After (HEAD: its header); one free again: served", { skip: WINDOWS && "no descriptor limit under wine" }, async () => {
    const file = path.join(tempDir("media"), "clip.webm");
    fs.writeFileSync(file, CLIP);
    const m = await serveMedia(null, limited(["--no-open", "--media", file]));
    try {
      const peers = await takeAllButOne(m.server);
      assert.equal((await m.ask()).bytes.toString("latin1"), refusal(503));
      assert.equal((await m.ask("", { method: "HEAD" })).bytes.toString("latin1"), refusal(503, true));
      peers.pop().destroy();
      const deadline = Date.now() + 2000;
      while (openDescriptors(m.server.child.pid) > DESCRIPTOR_LIMIT - 2 && Date.now() < deadline) await sleep(10);
      assert.equal((await m.ask()).bytes.toString("latin1"), ok("video/webm", CLIP.length) + CLIP.toString("latin1"));
      peers.forEach((peer) => peer.destroy());
    } finally {
      await m.server.stop();
    }
  });

  it("replaced by a larger file: the new size", () =>
    withMediaFile("clip.mp4", "small", async (m, file) => {
      const larger = bytesOf(70000, 3);
      fs.writeFileSync(`${file}.new`, larger);
      fs.renameSync(`${file}.new`, file);
      const { bytes } = await m.ask("Range: bytes=69990-\r\n");
      assert.equal(bytes.toString("latin1"), partial("video/mp4", 69990, 69999, 70000) + larger.subarray(69990).toString("latin1"));
    }));

  it("empty: a suffix range gets 200 with nothing, any other range 416", () =>
    withMediaFile("empty.webm", "", async (m, file) => {
      assert.equal((await m.ask("Range: bytes=-5\r\n")).bytes.toString("latin1"), ok("video/webm", 0));
      assert.equal((await m.ask("Range: bytes=0-\r\n")).bytes.toString("latin1"), unsatisfiable(0));
      assert.equal((await m.ask("Range: bytes=-0\r\n")).bytes.toString("latin1"), unsatisfiable(0));
      assert.equal((await m.ask()).bytes.toString("latin1"), ok("video/webm", 0));
    }));

  it("past 4 GiB (sparse): a range in its last MiB comes from the right place", async () => {
    const file = path.join(tempDir("media"), "huge.mkv");
    const size = 5 * 2 ** 30 + 12345;
    const mark = Buffer.from("the bytes near the end of a file past four gibibytes");
    const at = size - 2 ** 20 + 77;
    const fd = fs.openSync(file, "w");
    fs.writeSync(fd, mark, 0, mark.length, at);
    fs.ftruncateSync(fd, size);
    fs.closeSync(fd);
    const m = await serveMedia(file);
    try {
      assert.match(m.server.banner, new RegExp(`\\(video/x-matroska, ${size} bytes\\)`));
      const { bytes } = await m.ask(`Range: bytes=${at - 3}-${at + mark.length + 2}\r\n`);
      const body = Buffer.concat([Buffer.alloc(3), mark, Buffer.alloc(3)]);
      assert.equal(
        bytes.toString("latin1"),
        partial("video/x-matroska", at - 3, at + mark.length + 2, size) + body.toString("latin1"),
      );
    } finally {
      await m.server.stop();
    }
  });

  it("a file that shrinks while it is sent ends the connection short", () =>
    withMediaFile("shrinks.webm", HUGE, async (m, file) => {
      const socket = await connect(m.server.port);
      socket.pause();
      socket.write(`GET ${m.target} HTTP/1.1\r\n${m.host}\r\n`);
      await sleep(500 * SLOW);
      fs.truncateSync(file, 1000);
      const received = (await readToClose(socket, 5000 * SLOW))?.length ?? -1;
      assert.ok(received > 0 && received < HUGE, `received ${received} of ${HUGE} bytes`);
    }));

  // A paused video leaves its connection full; when the send deadline lets it
  // go, the player asks again from where it stopped.
  it("a client that stalls is let go, then continues by a range from where it stopped", () => {
    const content = bytesOf(HUGE, 11);
    return withMediaFile("long.webm", content, async (m) => {
      const socket = await connect(m.server.port);
      // Reads the first piece, then nothing more for a while: a paused video.
      const first = new Promise((resolve) =>
        socket.once("data", (d) => {
          socket.pause();
          resolve(d);
        }),
      );
      socket.write(`GET ${m.target} HTTP/1.1\r\n${m.host}Range: bytes=0-\r\n\r\n`);
      const start = await first;
      await sleep(13000 * (WINDOWS ? 1.5 : 1));
      const got = Buffer.concat([start, (await readToClose(socket, 20000)) ?? Buffer.alloc(0)]);
      const header = partial("video/webm", 0, HUGE - 1, HUGE);
      assert.equal(got.subarray(0, header.length).toString("latin1"), header);
      const have = got.length - header.length;
      assert.ok(have > 0 && have < HUGE, `let go after ${have} of ${HUGE} bytes`);
      assert.ok(got.subarray(header.length).equals(content.subarray(0, have)));
      const { bytes } = await m.ask(`Range: bytes=${have}-\r\n`, { timeout: 20000 * SLOW });
      const rest = partial("video/webm", have, HUGE - 1, HUGE);
      assert.equal(bytes.subarray(0, rest.length).toString("latin1"), rest);
      assert.ok(bytes.subarray(rest.length).equals(content.subarray(have)), "the rest continues the bytes");
    });
  });
});
