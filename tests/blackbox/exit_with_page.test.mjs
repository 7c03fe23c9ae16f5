// --exit-with-page: the program lives as long as its page. Its alive route
// (one stream a page, at most 8), the end once no page has held it for a
// while (the test hook TAMBOUR_TEST_ALIVE_MS shortens the waits: N ms without
// a page, 6N before the first, a comment every 1.5N), files that do not
// open kept in the list with their reasons, and the default run that never
// ends by itself.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { SLOW, WINDOWS, answer, connect, get, run, sleep, startServer, tempDir } from "./harness.mjs";

const WAIT = 400 * SLOW; // the hook's N
const HOOK = { TAMBOUR_TEST_ALIVE_MS: String(WAIT) };

// Resolves with the exit status once the program has ended, or null after limit ms.
function ended(server, limit) {
  if (server.child.exitCode !== null) return Promise.resolve(server.child.exitCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), limit);
    server.child.once("exit", (status) => {
      clearTimeout(timer);
      resolve(status);
    });
  });
}

async function start(args, env = HOOK) {
  const server = await startServer(["--no-open", "--exit-with-page", ...args], { env });
  const token = /&alive=([0-9a-f]{32})\n/.exec(server.banner)[1];
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  // Opens the alive stream as a page does: { socket, text() }.
  const page = async (headers = host) => {
    const socket = await connect(server.port);
    let text = "";
    socket.on("data", (d) => (text += d.toString("latin1")));
    socket.on("error", () => {});
    socket.write(`GET /media/${token}/alive HTTP/1.1\r\n${headers}Accept: text/event-stream\r\n\r\n`);
    return { socket, text: () => text, closed: new Promise((resolve) => socket.once("close", resolve)) };
  };
  return { server, token, host, page };
}

const STREAM = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n\r\n: alive\n\n";

describe("--exit-with-page", { concurrency: true }, () => {
  it("the usage names it after the files", async () => {
    const { stdout } = await run(["--help"]);
    assert.ok(stdout.includes("order.\nDesktop: --exit-with-page ends the program once its page is closed.\n"), stdout);
  });

  it("no page ever connects: the run ends, status 0, with the note", async () => {
    const { server } = await start([]);
    assert.match(server.banner, /\/\?theme=github-dark&alive=[0-9a-f]{32}\n\(Ctrl-C to stop\)\n$/);
    assert.equal(await ended(server, 6 * WAIT + 1000 * SLOW), 0);
    assert.equal(server.stderr(), "no page connected; ending\n");
  });

  it("a page connects and stays: the run goes on, with a comment now and then; closed: it ends", async () => {
    const { server, page } = await start([]);
    const p = await page();
    await sleep(8 * WAIT);
    assert.equal(server.child.exitCode, null, "still running while the page is open");
    assert.ok(p.text().startsWith(STREAM), JSON.stringify(p.text()));
    assert.ok(p.text().split(": alive\n\n").length - 1 >= 3, `comments: ${JSON.stringify(p.text())}`);
    p.socket.destroy();
    const gone = Date.now();
    assert.equal(await ended(server, WAIT + 1000 * SLOW), 0);
    assert.ok(Date.now() - gone >= WAIT - 100, `ended ${Date.now() - gone} ms after the page`);
    assert.equal(server.stderr(), "");
  });

  it("a reload within the wait does not end the run", async () => {
    const { server, page } = await start([]);
    const first = await page();
    await sleep(WAIT);
    first.socket.destroy();
    await sleep(WAIT / 3);
    const second = await page();
    await sleep(3 * WAIT);
    assert.equal(server.child.exitCode, null);
    second.socket.destroy();
    assert.equal(await ended(server, WAIT + 1000 * SLOW), 0);
  });

  it("eight pages at most: a ninth gets 503; the token and Host rules hold", async () => {
    const { server, token, page } = await start([]);
    try {
      const pages = [];
      for (let i = 0; i < 8; i++) pages.push(await page());
      await sleep(200 * SLOW);
      assert.ok(pages.every((p) => p.text().startsWith(STREAM)));
      const ninth = await server.exchange([`GET /media/${token}/alive HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`]);
      assert.equal(
        ninth.bytes.toString("latin1"),
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 15\r\n" +
          "Cache-Control: no-store\r\nConnection: close\r\n\r\ntoo many pages\n",
      );
      const wrongHost = await server.exchange([`GET /media/${token}/alive HTTP/1.1\r\nHost: evil.example\r\n\r\n`]);
      assert.match(wrongHost.bytes.toString("latin1"), /^HTTP\/1\.1 403 Forbidden\r\n/);
      const other = await server.exchange([get(`/media/${"2".repeat(32)}/alive`)]);
      assert.ok(other.bytes.equals(answer("page")));
      // One page gone: room for another.
      pages.pop().socket.destroy();
      await sleep(200 * SLOW);
      const again = await page();
      await sleep(200 * SLOW);
      assert.ok(again.text().startsWith(STREAM));
      for (const p of [...pages, again]) p.socket.destroy();
    } finally {
      await server.stop();
    }
  });

  it("files that do not open stay in the list with their reasons, and a folder without media adds nothing", async () => {
    const dir = tempDir("exit");
    const video = path.join(dir, "a.webm");
    fs.writeFileSync(video, "webm-ish");
    const empty = tempDir("empty");
    const missing = path.join(dir, "missing.mp4");
    const { server, token, host } = await start(["--media", path.join(dir, "gone.mkv"), "--", video, missing, empty, dir + "/sub"]);
    try {
      const lines = server.banner.split("\n").filter((l) => l.startsWith("Media: "));
      assert.deepEqual(lines, [
        `Media: ${path.join(dir, "gone.mkv")} (no such file)`,
        `Media: ${video} (video/webm, 8 bytes)`,
        `Media: ${missing} (no such file)`,
        `Media: ${dir}/sub (no such file)`,
      ]);
      assert.match(server.banner, /&media=[0-9a-f]{32}&alive=[0-9a-f]{32}\n/);
      const { bytes } = await server.exchange([`GET /media/${token}/list HTTP/1.1\r\n${host}\r\n`]);
      const list = JSON.parse(bytes.toString("utf8").split("\r\n\r\n")[1]);
      assert.deepEqual(list.map((e) => [e.name, e.problem]), [["gone.mkv", "no such file"], ["a.webm", null], ["missing.mp4", "no such file"], ["sub", "no such file"]]);
    } finally {
      await server.stop();
    }
  });

  it("without the option the alive route is no route, and the run never ends by itself", async () => {
    const dir = tempDir("plain");
    fs.writeFileSync(path.join(dir, "a.webm"), "x");
    const server = await startServer(["--no-open", "--", path.join(dir, "a.webm")], { env: HOOK });
    try {
      const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
      assert.doesNotMatch(server.banner, /alive=/);
      const { bytes } = await server.exchange([`GET /media/${token}/alive HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\n\r\n`]);
      assert.match(bytes.toString("latin1"), /^HTTP\/1\.1 404 Not Found\r\n[^]*no such media route\n$/);
      assert.equal(await ended(server, 8 * WAIT), null, "still running");
    } finally {
      await server.stop();
    }
  });

  it("with the real waits: 60 s with no page", { timeout: 120000 * SLOW, skip: WINDOWS && "a minute more under wine" }, async () => {
    const { server } = await start([], {});
    const startedAt = Date.now();
    assert.equal(await ended(server, 75000 * SLOW), 0);
    assert.ok(Date.now() - startedAt >= 59000, `ended after ${Date.now() - startedAt} ms`);
    assert.equal(server.stderr(), "no page connected; ending\n");
  });
});
