// HTTP over loopback: both answers byte for byte, how a request picks one, and
// that no peer can hold up the server or end it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import { after, before, describe, it } from "node:test";

import {
  BINARY,
  SLOTS,
  SLOW,
  WINDOWS,
  answer,
  connect,
  exchange,
  get,
  run,
  sleep,
  startServer,
  stubOpener,
} from "./harness.mjs";

describe("answers", { concurrency: true }, () => {
  let server;
  before(async () => (server = await startServer(["--no-open"])));
  after(() => server.stop());

  // [what is sent (pieces, with a pause between them), which answer]
  const CASES = [
    ["the Player URL's path", [get("/?theme=github-dark")], "page"],
    ["the capture", [get("/screenshot.png")], "capture"],
    ["a longer path naming it", [get("/old/screenshot.png.bak")], "capture"],
    ["a query value naming it", [get("/?file=screenshot.png")], "capture"],
    ["only a header naming it", [get("/favicon.ico", "Referer: http://127.0.0.1/screenshot.png\r\n")], "capture"],
    ["another case", [get("/SCREENSHOT.PNG")], "page"],
    ["the favicon", [get("/favicon.ico")], "page"],
    ["a skin image", [get("/skins/clay_roof_tiles.jpg")], "page"],
    ["HEAD", ["HEAD /screenshot.png HTTP/1.1\r\n\r\n"], "capture"],
    ["a POST with a body", ["POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"], "page"],
    ["bytes that are no HTTP", [Buffer.from([1, 2, 3, 255, 254])], "page"],
    ["a zero byte ahead of the name", [Buffer.from("GET /\0screenshot.png HTTP/1.1\r\n\r\n", "latin1")], "page"],
    ["the name only past the first 2047 bytes", [`GET /?${"x".repeat(2100)}screenshot.png HTTP/1.1\r\n\r\n`], "page"],
    ["the name in a later segment", ["GET /", "screenshot.png HTTP/1.1\r\n\r\n"], "page", { afterAnswer: true }],
    // Pipelined in one segment: a request sent after the answer has begun may
    // come after the server has found nothing more and closed, and is then
    // answered by the peer's system with a reset, whatever the server does.
    ["one answer per connection, whatever follows", [get("/") + get("/favicon.ico") + get("/")], "page"],
    ["a 10 KB POST body", [`POST / HTTP/1.1\r\nContent-Length: 10240\r\n\r\n${"b".repeat(10240)}`], "page"],
    ["a 10 KB POST body sent late", ["POST /screenshot.png HTTP/1.1\r\nContent-Length: 10240\r\n\r\n", "b".repeat(10240)], "capture"],
  ];
  for (const [name, pieces, kind, options] of CASES) {
    it(`${name}: the ${kind}, then the connection closes`, async () => {
      const { bytes, reset } = await exchange(server.port, pieces, { timeout: 5000 * SLOW, ...options });
      assert.equal(reset, false, "the connection was reset");
      assert.ok(bytes.equals(answer(kind)), `got ${bytes.length} bytes: ${bytes.subarray(0, 120)}`);
    });
  }

  it("a peer that connects and closes gets nothing, and serving goes on", async () => {
    const socket = await connect(server.port);
    socket.end();
    await sleep(100);
    const { bytes } = await exchange(server.port, [get("/")]);
    assert.ok(bytes.equals(answer("page")));
  });
});

describe("peers that misbehave", { concurrency: true }, () => {
  let server;
  before(async () => (server = await startServer(["--no-open"])));
  after(() => server.stop());

  it("a silent connection does not hold up another client", async () => {
    const silent = await connect(server.port);
    try {
      const { bytes, ms } = await exchange(server.port, [get("/")], { timeout: 1000 * SLOW });
      assert.ok(bytes.equals(answer("page")));
      assert.ok(ms < 1000 * SLOW, `answered after ${ms} ms`);
    } finally {
      silent.destroy();
    }
  });

  it("a silent connection is closed at the request deadline, without an answer", async () => {
    const socket = await connect(server.port);
    const received = [];
    socket.on("data", (d) => received.push(d));
    const closed = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), 15000 * SLOW);
      socket.on("close", () => {
        clearTimeout(timer);
        resolve(true);
      });
      socket.on("error", () => {});
    });
    socket.destroy();
    assert.equal(closed, true, "still open after 15 s");
    assert.equal(Buffer.concat(received).length, 0);
  });

  it("a peer that stops reading the capture does not hold up another client", async () => {
    const stalled = await connect(server.port);
    stalled.pause();
    stalled.write(get("/screenshot.png"));
    await sleep(200);
    try {
      const { bytes } = await exchange(server.port, [get("/")], { timeout: 2000 * SLOW });
      assert.ok(bytes.equals(answer("page")));
    } finally {
      stalled.destroy();
    }
  });

  it("a peer that resets during the capture leaves the server serving", async () => {
    for (let i = 0; i < 3; i++) {
      const socket = await connect(server.port);
      socket.write(get("/screenshot.png"));
      await new Promise((resolve) => socket.once("data", resolve));
      socket.resetAndDestroy();
    }
    await sleep(100);
    const { bytes } = await exchange(server.port, [get("/screenshot.png")], { timeout: 5000 * SLOW });
    assert.ok(bytes.equals(answer("capture")));
    assert.equal(server.child.exitCode, null);
  });

});

// After the answer the server closes at once only when the request was whole
// and announced no body; then bytes the peer still sends meet a closed socket
// (a reset). Any other peer is drained, and what it sends is taken quietly.
describe("after the answer", { concurrency: true }, () => {
  let server;
  before(async () => (server = await startServer(["--no-open"])));
  after(() => server.stop());

  // [request, whether the server closes at once]
  const CASES = [
    [get("/"), true],
    [get("/screenshot.png"), true],
    ["GET / HTTP/1.1\r\ncontent-length: 0\r\n\r\n", false],
    ["POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false],
    ["POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", false],
    ["GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", false],
    [`GET /?${"x".repeat(2100)} HTTP/1.1\r\n\r\n`, false],
  ];
  for (const [request, closes] of CASES) {
    it(`${JSON.stringify(request.slice(0, 60))}: ${closes ? "closed at once" : "drained"}`, async () => {
      const socket = net.connect({ port: server.port, host: "127.0.0.1", allowHalfOpen: true });
      const chunks = [];
      let failed = null;
      socket.on("data", (d) => chunks.push(d));
      socket.on("error", (error) => (failed = error.code));
      await new Promise((resolve) => socket.once("connect", resolve));
      socket.write(request);
      await new Promise((resolve) => socket.once("end", resolve));
      const kind = request.includes("screenshot.png") ? "capture" : "page";
      assert.ok(Buffer.concat(chunks).equals(answer(kind)), "the whole answer");
      for (let i = 0; i < 5 && !failed; i++) {
        socket.write("more");
        await sleep(50);
      }
      socket.destroy();
      assert.equal(failed !== null, closes, `error ${failed}`);
    });
  }
});

// Apart from the others: a burst of connections overflows the listen queue of 8,
// and a client whose connection attempt was dropped retries only after a second.
describe("a burst of clients", () => {
  let server;
  before(async () => (server = await startServer(["--no-open"])));
  after(() => server.stop());

  it("many clients at once all get the whole answer", async () => {
    const results = await Promise.all(
      Array.from({ length: 40 }, (_, i) =>
        exchange(server.port, [get(i % 2 ? "/screenshot.png" : "/")], { timeout: 10000 * SLOW }),
      ),
    );
    results.forEach(({ bytes }, i) => assert.ok(bytes.equals(answer(i % 2 ? "capture" : "page")), `client ${i}`));
  });
});

// Apart from the others, since it counts the server's open descriptors. The
// capture fits the kernel's socket buffers here, so the server finishes
// sending; the request announces a body that never comes, so the server
// lingers to drain it, and it is that drain that must end. The send deadline
// needs an answer larger than those buffers (the skins tests).
describe("a stalled peer", { skip: WINDOWS && "counts /proc entries" }, () => {
  let server;
  before(async () => (server = await startServer(["--no-open"])));
  after(() => server.stop());

  it("a peer that announces a body it never sends and stops reading is let go at the drain deadline", async () => {
    const openFiles = () => fs.readdirSync(`/proc/${server.child.pid}/fd`).length;
    const baseline = openFiles();
    const stalled = await connect(server.port);
    stalled.pause();
    stalled.write("POST /screenshot.png HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
    try {
      await sleep(500);
      assert.equal(openFiles(), baseline + 1, "the connection is open while it stalls");
      const deadline = Date.now() + 20000;
      while (openFiles() > baseline && Date.now() < deadline) await sleep(200);
      assert.equal(openFiles(), baseline, "closed within 20 s");
    } finally {
      stalled.destroy();
    }
  });
});

describe("a full connection table", () => {
  let server;
  before(async () => (server = await startServer(["--no-open"])));
  after(() => server.stop());

  it("keeps further clients waiting in the listen queue until a slot is free", async () => {
    const silent = [];
    try {
      const started = Date.now();
      for (let i = 0; i < SLOTS; i++) silent.push(await connect(server.port));
      const { bytes } = await exchange(server.port, [get("/")], { timeout: 20000 * SLOW });
      const waited = Date.now() - started;
      assert.ok(bytes.equals(answer("page")));
      assert.ok(waited >= 4500, `answered after ${waited} ms, before a silent connection was given up on`);
    } finally {
      silent.forEach((s) => s.destroy());
    }
  });
});

describe("the listener", () => {
  it("fails with the bind/listen report when the port is taken", async () => {
    const first = await startServer(["--no-open"]);
    try {
      const opener = stubOpener();
      const result = await run(["--port", String(first.port)], { env: opener.env });
      assert.equal(result.status, 1);
      assert.equal(result.stdout, "", "no banner");
      assert.match(result.stderr, /^bind\/listen: [^\n]+\n$/);
      // Winsock's error is not errno: the text must be about the address in use
      // (under wine, which has no message texts, the Winsock error number).
      assert.match(result.stderr, WINDOWS ? /10048|address/i : /Address already in use/);
      assert.equal(opener.opened(), "", "no browser");
      const { bytes } = await exchange(first.port, [get("/")]);
      assert.ok(bytes.equals(answer("page")), "the first server still answers");
    } finally {
      await first.stop();
    }
  });
});

// Out of descriptors, accept fails while the refused connection still waits
// and the listener stays readable: a server that polls again at once spins.
describe("a server out of descriptors", { skip: WINDOWS && "wine's sockets live in the wine server, not under the program's descriptor limit" }, () => {
  // Utime and stime of the process, in seconds.
  const cpuSeconds = (pid) => {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /, "").split(" ");
    const ticks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
    return (Number(fields[11]) + Number(fields[12])) / ticks;
  };

  it("rests instead of spinning, and serves again once descriptors are free", async () => {
    // What the program holds once it serves, then room for two connections.
    const probe = await startServer(["--no-open"]);
    const needed = fs.readdirSync(`/proc/${probe.child.pid}/fd`).length;
    await probe.stop();
    const limit = needed + 2;
    const server = await startServer(["--nofile=" + limit, "--", BINARY, "--no-open"], { command: "prlimit" });
    const idle = [];
    try {
      for (let i = 0; i < 12; i++) idle.push(await connect(server.port));
      await sleep(300);
      const before = cpuSeconds(server.child.pid);
      await sleep(3000);
      const spent = cpuSeconds(server.child.pid) - before;
      assert.ok(spent < 0.3, `${spent.toFixed(2)} s of CPU in 3 s with ${limit} descriptors`);
      idle.forEach((s) => s.destroy());
      const { bytes } = await server.exchange([get("/")], { timeout: 10000 });
      assert.ok(bytes.equals(answer("page")), `got ${bytes.length} bytes`);
    } finally {
      idle.forEach((s) => s.destroy());
      await server.stop();
    }
  });
});
