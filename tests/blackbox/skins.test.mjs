// --skins DIR: the skin images served from a folder the test makes, every
// other request answered exactly as without the option, and no image file
// that can hold up or mislead the server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import {
  SLOW,
  WINDOWS,
  answer,
  connect,
  exchange,
  get,
  limited,
  readToClose,
  reservePort,
  sleep,
  startServer,
  takeAllButOne,
  tempDir,
  withoutOverride,
} from "./harness.mjs";

const SKIN_COUNT = 100;
// The send buffer can grow to tcp_wmem's maximum; an image several times that
// size cannot be taken in by the kernel while the peer reads nothing.
const SEND_BUFFER_MOST = Number(fs.readFileSync("/proc/sys/net/ipv4/tcp_wmem", "utf8").trim().split(/\s+/)[2]);
const HUGE = 4 * SEND_BUFFER_MOST;

const imageAnswer = (bytes) =>
  Buffer.concat([
    Buffer.from(
      `HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: ${bytes.length}\r\nConnection: close\r\n\r\n`,
      "latin1",
    ),
    bytes,
  ]);
// A refusal in the skins route's form: [status, reason, text, further header lines].
const refused = ([status, reason, text, extra = ""]) =>
  Buffer.from(
    `HTTP/1.1 ${status} ${reason}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ${text.length}\r\n` +
      `${extra}Connection: close\r\n\r\n${text}`,
    "latin1",
  );
const missing = (key) => refused([404, "Not Found", `no skin image ${key}\n`]);
const REFUSED = {
  400: [400, "Bad Request", "bad request head\n"],
  403: [403, "Forbidden", "wrong host\n"],
  access: (key) => [403, "Forbidden", `no access to skin image ${key}\n`],
  503: [503, "Service Unavailable", "busy, try again\n", "Retry-After: 1\r\n"],
};

// The largest image served, read from where the program sets it.
const SKIN_IMAGES_H = fs.readFileSync(new URL("../../server/skin_images.h", import.meta.url), "utf8");
const IMAGE_LIMIT = (([, n, shift]) => Number(n) * 2 ** Number(shift))(/IMAGE_LIMIT = \(uint64_t\)(\d+) << (\d+);/.exec(SKIN_IMAGES_H));

// The fixture folder: two small images, a sparse one of exactly the largest
// size served and one a byte over it, one several send buffers large, and
// listed keys that name no regular file.
function makeSkins() {
  const dir = tempDir("skins");
  const images = {
    gravel: Buffer.from("\xff\xd8\xff\xe0 a tiny stand-in for a JPEG \xff\xd9", "latin1"),
    clay_roof_tiles: Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7919) % 256)),
  };
  for (const [key, bytes] of Object.entries(images)) fs.writeFileSync(path.join(dir, `${key}.jpg`), bytes);
  fs.truncateSync(writeEmpty(dir, "leather_white"), IMAGE_LIMIT + 1); // one byte over the limit
  fs.truncateSync(writeEmpty(dir, "leather_red_02"), IMAGE_LIMIT); // the limit itself
  fs.truncateSync(writeEmpty(dir, "marble_cliff_01"), HUGE);
  fs.mkdirSync(path.join(dir, "marble_01.jpg"));
  fs.symlinkSync(path.join(dir, "nowhere.jpg"), path.join(dir, "coral_gravel.jpg"));
  if (!WINDOWS) execFileSync("mkfifo", [path.join(dir, "asphalt_01.jpg")]);
  fs.writeFileSync(path.join(dir, "not_a_skin.jpg"), "not listed");
  fs.writeFileSync(path.join(dir, "gravel.jpg.jpg"), "not listed");
  // Regular files under listed keys: gravel, clay_roof_tiles, leather_white, leather_red_02, marble_cliff_01.
  return { dir, images, regular: 5 };
}

// A server on a fresh fixture folder for the describe it is called in:
// { skins, server } once its before hook has run.
function serveSkins() {
  const served = {};
  before(async () => {
    served.skins = makeSkins();
    served.server = await startServer(["--no-open", "--skins", served.skins.dir]);
  });
  after(() => served.server.stop());
  return served;
}

function writeEmpty(dir, key) {
  const file = path.join(dir, `${key}.jpg`);
  fs.writeFileSync(file, "");
  return file;
}

describe("skins served from a folder", { concurrency: true }, () => {
  const served = serveSkins();

  it("the banner names the folder and counts its images", () => {
    const url = `http://127.0.0.1:${served.server.port}/?theme=github-dark`;
    assert.equal(
      served.server.banner,
      `Tambour Loft Player theme=github-dark geometry=1600x1100 fullscreen=0 ${url}\n` +
        `Skins: ${served.skins.dir} (${served.skins.regular} of ${SKIN_COUNT} images)\n(Ctrl-C to stop)\n`,
    );
  });

  // [what is sent, which answer: an image key, "page", "capture", or ["missing", key]]
  const CASES = [
    [[get("/skins/gravel.jpg")], "gravel"],
    [[get("/skins/clay_roof_tiles.jpg")], "clay_roof_tiles"],
    [["HEAD /skins/gravel.jpg HTTP/1.1\r\n\r\n"], "gravel"],
    [["POST /skins/gravel.jpg HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody"], "gravel"],
    [["M-SEARCH /skins/gravel.jpg HTTP/1.0\r\n\r\n"], "gravel"],
    [[get("/skins/gravel.jpg?v=2")], "gravel"],
    [[get("/skins/gravel.jpg#top")], "gravel"],
    [[get("/skins/gravel.jpg?screenshot.png")], "gravel"],
    [["GET /skins/gravel.jpg HTTP/1.1\r\n"], "gravel"],
    [[get("/skins/GRAVEL.jpg")], "page"],
    [[get("/skins/gravel.JPG")], "page"],
    [[get("/skins/%67ravel.jpg")], "page"],
    [[get("/skins/gravel%2ejpg")], "page"],
    [[get("/skins/../skins/gravel.jpg")], "page"],
    [[get("/skins/gravel.jpg.jpg")], "page"],
    [[get("/skins/.jpg")], "page"],
    [[get("/skins/a/gravel.jpg")], "page"],
    [[get("/skins//gravel.jpg")], "page"],
    [[get("//skins/gravel.jpg")], "page"],
    [[get("/skins/not_a_skin.jpg")], "page"],
    [[get("skins/gravel.jpg")], "page"],
    [[get("/skins/screenshot.png")], "capture"],
    [["GET  /skins/gravel.jpg HTTP/1.1\r\n\r\n"], "page"],
    [["GET /skins/gravel.jpg HTTP/1.1\n\n"], "page"],
    [["GET /skins/gravel.jpg\r\n\r\n"], "page"],
    [["GET /skins/gravel.jpg HTTP/1.1"], "page"],
    [["GET /skins/gra", "vel.jpg HTTP/1.1\r\n\r\n"], "page", { afterAnswer: true }],
    [[Buffer.from("GET /skins/gravel.jpg\0 HTTP/1.1\r\n\r\n", "latin1")], "page"],
    [[get("/skins/brick_4.jpg")], ["missing", "brick_4"]],
    [[get("/skins/marble_01.jpg")], ["missing", "marble_01"]],
    [[get("/skins/coral_gravel.jpg")], ["missing", "coral_gravel"]],
    [[get("/skins/leather_white.jpg")], ["missing", "leather_white"]],
  ];
  if (!WINDOWS) CASES.push([[get("/skins/asphalt_01.jpg")], ["missing", "asphalt_01"]]);
  for (const [pieces, kind, options] of CASES) {
    const name = JSON.stringify(pieces.map(String).join(" | "));
    it(`${name}: ${kind}`, async () => {
      const { bytes, reset } = await exchange(served.server.port, pieces, { timeout: 5000 * SLOW, ...options });
      const expected =
        kind === "page" || kind === "capture"
          ? answer(kind)
          : Array.isArray(kind)
            ? missing(kind[1])
            : imageAnswer(served.skins.images[kind]);
      assert.equal(reset, false, "the connection was reset");
      assert.ok(bytes.equals(expected), `got ${bytes.length} bytes: ${bytes.subarray(0, 120)}`);
    });
  }

  // The target in absolute form: its authority and its Host header must both
  // name this server. [target, Host lines, expected: an image key or a refusal]
  const ABSOLUTE = [
    [(port) => `http://127.0.0.1:${port}/skins/gravel.jpg`, (port) => `Host: 127.0.0.1:${port}\r\n`, "gravel"],
    [(port) => `HTTP://localhost:${port}/skins/gravel.jpg?v=2`, (port) => `Host: LOCALHOST:${port}\r\n`, "gravel"],
    [(port) => `http://127.0.0.1:${port}/skins/brick_4.jpg`, (port) => `Host: 127.0.0.1:${port}\r\n`, ["missing", "brick_4"]],
    [() => "http://127.0.0.1/skins/gravel.jpg", () => "Host: 127.0.0.1\r\n", 403],
    [(port) => `http://evil.example:${port}/skins/gravel.jpg`, (port) => `Host: 127.0.0.1:${port}\r\n`, 403],
    [(port) => `http://127.0.0.1:${port}/skins/gravel.jpg`, () => "", 403],
    [(port) => `http://127.0.0.1:${port}/skins/gravel.jpg`, () => "Host: evil.example\r\n", 403],
    [(port) => `https://127.0.0.1:${port}/skins/gravel.jpg`, (port) => `Host: 127.0.0.1:${port}\r\n`, 400],
    [(port) => `http://me@127.0.0.1:${port}/skins/gravel.jpg`, (port) => `Host: 127.0.0.1:${port}\r\n`, 400],
    [(port) => `http://127.0.0.1:${port}/skins/GRAVEL.jpg`, (port) => `Host: 127.0.0.1:${port}\r\n`, "page"],
  ];
  // The Host rule on every skins request: a loopback name, with or without
  // the port, or no Host at all (HTTP/1.0); any other name is refused, as a
  // page that points a name of its own at this address would send it.
  const HOSTS = [
    [() => "Host: 127.0.0.1\r\n", "gravel"],
    [(port) => `Host: 127.0.0.1:${port}\r\n`, "gravel"],
    [() => "Host: localhost\r\n", "gravel"],
    [(port) => `Host: LocalHost:${port}\r\n`, "gravel"],
    [() => "", "gravel"],
    [(port) => `Host: attacker.example:${port}\r\n`, 403],
    [() => "Host: attacker.example\r\n", 403],
    [(port) => `Host: 127.0.0.2:${port}\r\n`, 403],
    [(port) => `Host: 127.0.0.1:${port + 1}\r\n`, 403],
    [(port) => `Host: localhost.:${port}\r\n`, 403],
    [(port) => `Host: 127.0.0.1\r\nHost: attacker.example:${port}\r\n`, 403],
    [(port) => `Host: 127.0.0.1\r\nbroken line\r\nHost: attacker.example:${port}\r\n`, 403],
  ];
  for (const [hostLines, kind] of HOSTS) {
    it(`GET /skins/gravel.jpg with ${JSON.stringify(hostLines("PORT"))}: ${kind}`, async () => {
      const port = served.server.port;
      const { bytes } = await served.server.exchange([`GET /skins/gravel.jpg HTTP/1.1\r\n${hostLines(port)}\r\n`]);
      const expected = typeof kind === "number" ? refused(REFUSED[kind]) : imageAnswer(served.skins.images[kind]);
      assert.ok(bytes.equals(expected), `got ${bytes.length} bytes: ${bytes.subarray(0, 120)}`);
    });
  }

  for (const [target, hostLines, kind] of ABSOLUTE) {
    it(`GET ${target("PORT")} with ${JSON.stringify(hostLines("PORT"))}: ${kind}`, async () => {
      const port = served.server.port;
      const { bytes } = await served.server.exchange([`GET ${target(port)} HTTP/1.1\r\n${hostLines(port)}\r\n`]);
      const expected =
        kind === "page"
          ? answer(kind)
          : Array.isArray(kind)
            ? missing(kind[1])
            : typeof kind === "number"
              ? refused(REFUSED[kind])
              : imageAnswer(served.skins.images[kind]);
      assert.ok(bytes.equals(expected), `got ${bytes.length} bytes: ${bytes.subarray(0, 120)}`);
    });
  }

  it("an image of exactly the largest size served is served whole", async () => {
    const { bytes } = await served.server.exchange([get("/skins/leather_red_02.jpg")], { timeout: 20000 * SLOW });
    const header = `HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: ${IMAGE_LIMIT}\r\nConnection: close\r\n\r\n`;
    assert.equal(bytes.subarray(0, header.length).toString("latin1"), header);
    assert.equal(bytes.length, header.length + IMAGE_LIMIT);
    assert.ok(bytes.subarray(header.length).every((b) => b === 0), "the sparse file's zeros");
  });

  it("a FIFO named as an image does not hold up the server", { skip: WINDOWS && "no FIFOs under wine" }, async () => {
    const started = Date.now();
    const [fifo, page] = await Promise.all([
      exchange(served.server.port, [get("/skins/asphalt_01.jpg")], { timeout: 2000 }),
      exchange(served.server.port, [get("/")], { timeout: 2000 }),
    ]);
    assert.ok(fifo.bytes.equals(missing("asphalt_01")));
    assert.ok(page.bytes.equals(answer("page")));
    assert.ok(Date.now() - started < 2000);
  });
});

// Why an image does not open decides the answer, as for the media file.
describe("a skin image the system will not open", { concurrency: true, skip: WINDOWS && "no file modes or descriptor limits under wine" }, () => {
  it("unreadable by its mode: 403; readable again: served", async () => {
    const skins = makeSkins();
    const { args, command } = withoutOverride(["--no-open", "--skins", skins.dir]);
    const server = await startServer(args, { command });
    try {
      const file = path.join(skins.dir, "gravel.jpg");
      fs.chmodSync(file, 0o000);
      assert.ok((await server.exchange([get("/skins/gravel.jpg")])).bytes.equals(refused(REFUSED.access("gravel"))));
      fs.chmodSync(file, 0o644);
      assert.ok((await server.exchange([get("/skins/gravel.jpg")])).bytes.equals(imageAnswer(skins.images.gravel)));
    } finally {
      await server.stop();
    }
  });

  it("out of descriptors: 503 with Retry-After; a missing image keeps its 404", async () => {
    const skins = makeSkins();
    const { args, command } = limited(["--no-open", "--skins", skins.dir]);
    const server = await startServer(args, { command });
    try {
      const peers = await takeAllButOne(server);
      assert.ok((await server.exchange([get("/skins/gravel.jpg")])).bytes.equals(refused(REFUSED[503])));
      assert.ok((await server.exchange([get("/skins/brick_4.jpg")])).bytes.equals(missing("brick_4")));
      peers.forEach((peer) => peer.destroy());
    } finally {
      await server.stop();
    }
  });
});

describe("a peer that takes no bytes of a large image", () => {
  const served = serveSkins();

  // The image is several times what the kernel's buffers take in, so the
  // server cannot finish sending and must give up at the send deadline (10 s).
  // A peer let go meanwhile finds, once it reads, less than the whole image.
  it("is let go at the send deadline", async () => {
    const socket = await connect(served.server.port);
    socket.pause();
    socket.write(get("/skins/marble_cliff_01.jpg"));
    await sleep(13000 * (WINDOWS ? 1.5 : 1));
    const received = (await readToClose(socket, 20000))?.length ?? -1;
    assert.ok(received > 0 && received < HUGE, `received ${received} of ${HUGE} bytes`);
    const { bytes } = await served.server.exchange([get("/skins/gravel.jpg")]);
    assert.ok(bytes.equals(imageAnswer(served.skins.images.gravel)), "the server serves on");
  });
});

describe("an image that shrinks while it is sent", () => {
  const served = serveSkins();

  // The header has promised the first length; the server must end the
  // connection, not wait out the send deadline or send something else.
  it("ends the connection short of the promised length", async () => {
    const file = path.join(served.skins.dir, "marble_cliff_02.jpg");
    fs.writeFileSync(file, "");
    fs.truncateSync(file, HUGE);
    const socket = await connect(served.server.port);
    socket.pause();
    socket.write(get("/skins/marble_cliff_02.jpg"));
    await sleep(500 * SLOW);
    fs.truncateSync(file, 1000);
    const started = Date.now();
    const received = (await readToClose(socket, 5000 * SLOW))?.length ?? -1;
    assert.ok(received > 0 && received < HUGE, `received ${received} of ${HUGE} bytes`);
    assert.ok(Date.now() - started < 5000 * SLOW);
  });
});

// A change to an image's file is seen by the next request, and an answer
// under way keeps the bytes it began with: nothing the server keeps between
// answers may outlive the file as it was.
describe("an image that changes while the server runs", () => {
  const served = serveSkins();
  const BEFORE = Buffer.from("\xff\xd8 the image first served \xff\xd9", "latin1");
  const AFTER = Buffer.from("\xff\xd8 other bytes, same length \xff\xd9", "latin1");

  // [the key, what is done to its file once it has been served, what the next request gets]
  const CASES = [
    ["asphalt_02", "written over in place, the same length", (file) => fs.writeFileSync(file, AFTER), imageAnswer(AFTER)],
    [
      "asphalt_03",
      "replaced by another file renamed onto it",
      (file) => {
        fs.writeFileSync(`${file}.new`, AFTER);
        fs.renameSync(`${file}.new`, file);
      },
      imageAnswer(AFTER),
    ],
    ["asphalt_04", "removed", (file) => fs.unlinkSync(file), missing("asphalt_04")],
    ["asphalt_05", "grown past the largest size served", (file) => fs.truncateSync(file, IMAGE_LIMIT + 1), missing("asphalt_05")],
  ];
  for (const [key, change, doChange, expected] of CASES) {
    it(`${change}: the next request gets what the folder holds`, async () => {
      const file = path.join(served.skins.dir, `${key}.jpg`);
      fs.writeFileSync(file, BEFORE);
      for (let i = 0; i < 2; i++) {
        const { bytes } = await served.server.exchange([get(`/skins/${key}.jpg`)]);
        assert.ok(bytes.equals(imageAnswer(BEFORE)), `before the change, request ${i + 1}`);
      }
      doChange(file);
      const { bytes } = await served.server.exchange([get(`/skins/${key}.jpg`)]);
      assert.ok(bytes.equals(expected), `after the change: ${bytes.subarray(0, 160)}`);
    });
  }

  // Renaming onto a file that is open is the POSIX way of replacing it; the
  // old bytes live on for whoever still has the file open.
  it("an answer under way keeps the old bytes; the answers after it get the new ones", async () => {
    const file = path.join(served.skins.dir, "bicolour_gravel.jpg");
    const first = Buffer.alloc(HUGE, 0x11);
    const second = Buffer.alloc(HUGE, 0x22);
    fs.writeFileSync(file, first);
    const slow = await connect(served.server.port);
    slow.pause();
    slow.write(get("/skins/bicolour_gravel.jpg"));
    await sleep(500);
    fs.writeFileSync(`${file}.new`, second);
    fs.renameSync(`${file}.new`, file);
    const { bytes } = await served.server.exchange([get("/skins/bicolour_gravel.jpg")], { timeout: 8000 });
    assert.ok(bytes.equals(imageAnswer(second)), `got ${bytes.length} bytes while the first answer was under way`);
    const old = (await readToClose(slow, 8000)) ?? Buffer.alloc(0);
    assert.ok(old.equals(imageAnswer(first)), `the answer under way: ${old.length} bytes`);
    const { bytes: later } = await served.server.exchange([get("/skins/bicolour_gravel.jpg")], { timeout: 8000 });
    assert.ok(later.equals(imageAnswer(second)), "after the first answer was done");
  });
});

// A folder name outside the ANSI code page reaches the system whole (on
// Windows through its wide-character calls) and shows in the banner as given.
describe("a skins folder named in Japanese", () => {
  it("is counted, named in the banner and served from", async () => {
    const dir = path.join(tempDir("skins"), "皮膚の見本");
    fs.mkdirSync(dir);
    const image = Buffer.from("\xff\xd8 gravel \xff\xd9", "latin1");
    fs.writeFileSync(path.join(dir, "gravel.jpg"), image);
    const server = await startServer(["--no-open", `--skins=${dir}`]);
    try {
      assert.match(server.banner, new RegExp(`\nSkins: ${dir.replace(/[.\\]/g, "\\$&")} \\(1 of ${SKIN_COUNT} images\\)\n`));
      const { bytes } = await server.exchange([get("/skins/gravel.jpg")]);
      assert.ok(bytes.equals(imageAnswer(image)), `got ${bytes.length} bytes: ${bytes.subarray(0, 120)}`);
    } finally {
      await server.stop();
    }
  });
});

describe("without --skins", () => {
  it("every skin request gets the page, even with images beside the program", async () => {
    const skins = makeSkins();
    const server = await startServer(["--no-open"], { cwd: skins.dir });
    try {
      assert.doesNotMatch(server.banner, /Skins:/);
      for (const target of ["/skins/gravel.jpg", "/skins/brick_4.jpg", "/gravel.jpg"]) {
        const { bytes } = await exchange(server.port, [get(target)]);
        assert.ok(bytes.equals(answer("page")), target);
      }
    } finally {
      await server.stop();
    }
  });
});

describe("--skins with --quiet", () => {
  it("leaves the skins line out with the rest of the banner, and serves", async () => {
    const skins = makeSkins();
    const server = await startServer(["--no-open", "--quiet", "--skins", skins.dir], { port: await reservePort() });
    try {
      const { bytes } = await exchange(server.port, [get("/skins/gravel.jpg")]);
      assert.ok(bytes.equals(imageAnswer(skins.images.gravel)));
      assert.equal(server.stdout(), "");
    } finally {
      await server.stop();
    }
  });
});
