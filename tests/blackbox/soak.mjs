// A soak under faults: one server, many clients at once for about a minute,
// well-behaved ones among peers that misbehave in every way we know. Bounded
// in count and time, loopback only.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, it } from "node:test";

import { CAPTURE, SLOTS, WINDOWS, answer, connect, exchange, get, sleep, startServer } from "./harness.mjs";

// The release build's memory is what the user sees; the sanitizer build's is
// the sanitizer's. Without a release binary the memory check is left out.
const RELEASE = process.env.TAMBOUR_RELEASE_BINARY;
const SECONDS = WINDOWS ? 25 : 50; // faults with free slots; then the full table
const GOOD_WORKERS = WINDOWS ? 4 : 12;
const REQUEST_WAIT_MS = 5000; // the server's deadline for a request to arrive

const procStatus = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);
const openFiles = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

// Runs body over and over until the end time, one call at a time.
async function repeat(until, body) {
  while (Date.now() < until) await body().catch(() => {});
}

// A socket that swallows its errors: a faulty peer expects resets.
async function peer(port) {
  const socket = await connect(port);
  socket.on("error", () => {});
  return socket;
}

const closed = (socket, limit) =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, limit);
    socket.once("close", () => {
      clearTimeout(timer);
      resolve();
    });
  });

// Each faulty kind: what one such peer does, start to end.
const FAULTS = {
  async silent(port) {
    const s = await peer(port);
    await closed(s, REQUEST_WAIT_MS + 1000);
    s.destroy();
  },
  async oneByteASecond(port) {
    const s = await peer(port);
    for (const byte of "GET / HTTP/1.1\r\n\r\n".slice(0, 6)) {
      if (s.destroyed) break;
      s.write(byte);
      await sleep(1000);
    }
    s.destroy();
  },
  async hugeRequest(port) {
    const s = await peer(port);
    s.write(`GET /?${"q".repeat(64 * 1024)} HTTP/1.1\r\n\r\n`);
    s.resume();
    await closed(s, 5000);
    s.destroy();
  },
  async megabytePost(port) {
    const s = await peer(port);
    s.write(`POST /screenshot.png HTTP/1.1\r\nContent-Length: ${1 << 20}\r\n\r\n`);
    s.write(Buffer.alloc(1 << 20, 0x61));
    s.resume();
    await closed(s, 5000);
    s.destroy();
  },
  async resetMidCapture(port) {
    const s = await peer(port);
    s.write(get("/screenshot.png"));
    await new Promise((resolve) => {
      let got = 0;
      s.on("data", (d) => (got += d.length) > CAPTURE.length / 2 && resolve());
      s.once("close", resolve);
    });
    s.resetAndDestroy();
  },
  async stopReadingHalfWay(port) {
    const s = await peer(port);
    s.write(get("/screenshot.png"));
    await new Promise((resolve) => {
      let got = 0;
      s.on("data", (d) => {
        if ((got += d.length) > CAPTURE.length / 2) {
          s.pause();
          resolve();
        }
      });
      s.once("close", resolve);
    });
    await sleep(3000);
    s.destroy();
  },
  async closeBeforeReading(port) {
    const s = await peer(port);
    s.write(get("/screenshot.png"));
    s.destroy();
    await sleep(50);
  },
  async notHttp(port) {
    const s = await peer(port);
    s.write(Buffer.from(Array.from({ length: 300 }, (_, i) => (i * 131 + 7) % 256)));
    s.resume();
    await closed(s, 5000);
    s.destroy();
  },
};

// A well-behaved client: the exact bytes of its answer, and how long it took.
async function goodRequest(port, latencies, failures) {
  const kind = latencies.length % 3 === 0 ? "capture" : "page";
  const { bytes, ms } = await exchange(port, [get(kind === "capture" ? "/screenshot.png" : "/")], {
    timeout: 20000,
  });
  if (!bytes.equals(answer(kind))) failures.push(`${kind}: ${bytes.length} bytes`);
  latencies.push(ms);
}

describe("a soak under faults", { timeout: 240000 }, () => {
  it("keeps serving every well-behaved client exactly, and gives back what the peers took", async () => {
    const server = await startServer(["--no-open"], RELEASE ? { binary: RELEASE } : {});
    const pid = server.child.pid;
    try {
      // Warm-up: every answer once, so that both blocks are resident.
      for (const kind of ["page", "capture", "page"]) {
        const { bytes } = await exchange(server.port, [get(kind === "capture" ? "/screenshot.png" : "/")]);
        assert.ok(bytes.equals(answer(kind)));
      }
      await sleep(200);
      const baseline = WINDOWS ? null : { files: openFiles(pid), rss: procStatus(pid, "VmRSS") };

      // Faults while slots are free: one worker of each kind, a second of the
      // slow and silent ones, and the well-behaved clients beside them.
      const latencies = [];
      const failures = [];
      const until = Date.now() + SECONDS * 1000;
      const faulty = [...Object.values(FAULTS), FAULTS.silent, FAULTS.oneByteASecond];
      await Promise.all([
        ...faulty.map((fault) => repeat(until, () => fault(server.port))),
        ...Array.from({ length: GOOD_WORKERS }, () =>
          repeat(until, () => goodRequest(server.port, latencies, failures)),
        ),
      ]);
      assert.deepEqual(failures, [], "every well-behaved client got its exact answer");
      const p99 = percentile(latencies, 0.99);
      const max = Math.max(...latencies);
      console.log(`# soak: ${latencies.length} answers beside the faulty peers, p99 ${p99} ms, max ${max} ms`);
      assert.ok(latencies.length > 100, `only ${latencies.length} answers`);
      assert.ok(max < (WINDOWS ? 2000 : 1000), `a client waited ${max} ms (p99 ${p99} ms)`);
      assert.equal(server.child.exitCode, null, "the server is still up");

      // The full table: more silent peers than slots; queued clients still get
      // their whole answer once the silent ones are let go.
      const flood = await Promise.all(Array.from({ length: SLOTS + 4 }, () => peer(server.port)));
      await sleep(200);
      const started = Date.now();
      const queued = await Promise.all(
        Array.from({ length: 3 }, (_, i) =>
          exchange(server.port, [get(i ? "/" : "/screenshot.png")], { timeout: REQUEST_WAIT_MS + 10000 }),
        ),
      );
      const waited = Date.now() - started;
      queued.forEach(({ bytes }, i) => assert.ok(bytes.equals(answer(i ? "page" : "capture")), `queued ${i}`));
      console.log(`# soak: with the table full, queued clients answered after ${waited} ms`);
      assert.ok(waited < REQUEST_WAIT_MS + 2000, `queued clients waited ${waited} ms`);
      flood.forEach((s) => s.destroy());

      // Everything the peers took is given back: descriptors at once the last
      // connection is gone, memory within a small tolerance of the warm start.
      const { bytes } = await exchange(server.port, [get("/")]);
      assert.ok(bytes.equals(answer("page")));
      if (baseline) {
        const deadline = Date.now() + 15000;
        while (openFiles(pid) > baseline.files && Date.now() < deadline) await sleep(200);
        assert.equal(openFiles(pid), baseline.files, "open descriptors back to the baseline");
        if (RELEASE) {
          const grown = procStatus(pid, "VmRSS") - baseline.rss;
          console.log(`# soak: resident memory ${baseline.rss} kB after warm-up, grown by ${grown} kB`);
          assert.ok(grown <= 512, `resident memory grew by ${grown} kB`);
        }
      }
    } finally {
      await server.stop();
    }
  });
});
