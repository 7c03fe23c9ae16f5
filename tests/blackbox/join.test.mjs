// One player: a run that ends with its page and has files becomes the
// player, and says where it is in the runtime folder's "player" file (only
// its user may read it); a later such run adds its files to that player's
// list, which tells its pages by their event stream, and ends 0 with its
// line. The join route's refusals, a stale file replaced, the file gone
// with the run, a join that finds no page opening the browser again, and
// runs without --exit-with-page left alone.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { SLOW, WINDOWS, connect, run, sleep, startServer, stubOpener, tempDir } from "./harness.mjs";

// The alive hook's N: a run whose page has gone ends N ms later, one whose
// page never came after 6N. The players wait long, so that no test races
// their end, but for the tests of that end.
const hook = (n) => ({ TAMBOUR_TEST_ALIVE_MS: String(n * SLOW) });
const HOOK = hook(10000);

// Files to play and a runtime folder of their own: { dir, files, runtime, playerFile }.
function setUp(names = ["one.mp4", "two.mp4", "three.mp4"]) {
  const dir = tempDir("join");
  const files = names.map((name) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, `not really ${name}`);
    return file;
  });
  const runtime = tempDir("join-runtime");
  return { dir, files, runtime, playerFile: path.join(runtime, "lumafox-tambourloft", "player") };
}

// The player: started with the files, its page's alive stream held open.
async function player(setup, files, extraEnv = {}) {
  const server = await startServer(["--no-open", "--exit-with-page", "--", ...files], { env: { XDG_RUNTIME_DIR: setup.runtime, ...HOOK, ...extraEnv } });
  const token = /&media=([0-9a-f]{32})/.exec(server.banner)[1];
  const host = `Host: 127.0.0.1:${server.port}\r\n`;
  const page = async () => {
    const socket = await connect(server.port);
    let text = "";
    socket.on("data", (d) => (text += d.toString("latin1")));
    socket.on("error", () => {});
    socket.write(`GET /media/${token}/alive HTTP/1.1\r\n${host}\r\n`);
    return { socket, text: () => text };
  };
  const list = async () => {
    const bytes = (await server.exchange([`GET /media/${token}/list HTTP/1.1\r\n${host}\r\n`], { timeout: 10000 * SLOW })).bytes.toString("utf8");
    return JSON.parse(bytes.slice(bytes.indexOf("\r\n\r\n") + 4)).map((entry) => [entry.name, entry.problem]);
  };
  return { server, token, host, page, list };
}

const joinRun = (setup, files, env = {}) => run(["--no-open", "--exit-with-page", "--", ...files], { env: { XDG_RUNTIME_DIR: setup.runtime, ...HOOK, ...env }, timeout: 20000 });

// The runtime file's contents: { port, pid, token }.
const readPlayer = (setup) => {
  const [port, pid, token] = fs.readFileSync(setup.playerFile, "utf8").trim().split(" ");
  return { port: Number(port), pid: Number(pid), token };
};

async function until(check, what, limit = 10000 * SLOW) {
  const deadline = Date.now() + limit;
  while (Date.now() < deadline) {
    if (await check()) return;
    await sleep(25);
  }
  assert.fail(`never: ${what}`);
}

describe("one player", { skip: WINDOWS && "under wine the runtime folder is the prefix's, shared by every run: the packages test joins there" }, () => {
  it("a later run's files join the player's list and its pages' stream; it ends 0 with its line", async () => {
    const setup = setUp();
    const p = await player(setup, [setup.files[0]]);
    try {
      const file = readPlayer(setup);
      assert.equal(file.port, p.server.port);
      assert.equal(file.pid, p.server.child.pid);
      assert.match(file.token, /^[0-9a-f]{32}$/);
      assert.notEqual(file.token, p.token, "the join token is not the media token");
      assert.equal(fs.statSync(setup.playerFile).mode & 0o777, 0o600);
      assert.equal(fs.statSync(path.dirname(setup.playerFile)).mode & 0o777, 0o700);
      const page = await p.page();
      await until(() => page.text().includes(": alive"), "the stream is open");
      const missing = path.join(setup.dir, "missing.mp4");
      // A relative path, as a file manager in the file's folder gives it.
      const joined = await run(["--no-open", "--exit-with-page", "--", "two.mp4", setup.dir + "/three.mp4", missing], {
        env: { XDG_RUNTIME_DIR: setup.runtime, ...HOOK }, cwd: setup.dir, timeout: 20000 });
      assert.deepEqual(joined, { status: 0, stdout: `added 3 files to the running player on port ${p.server.port}\n`, stderr: "" });
      await until(() => page.text().includes("event: list\ndata: 4\n\n"), "the list event");
      assert.deepEqual(await p.list(), [["one.mp4", null], ["two.mp4", null], ["three.mp4", null], ["missing.mp4", "no such file"]]);
      // A folder stands for its media files, as on the command line.
      const folder = path.join(setup.dir, "season");
      fs.mkdirSync(folder);
      for (const name of ["e2.mp4", "e10.mp4", "notes.txt"]) fs.writeFileSync(path.join(folder, name), "x");
      assert.equal((await joinRun(setup, [folder])).stdout, `added 2 files to the running player on port ${p.server.port}\n`);
      await until(() => page.text().includes("event: list\ndata: 6\n\n"), "the second list event");
      assert.deepEqual((await p.list()).slice(4).map((e) => e[0]), ["e2.mp4", "e10.mp4"]);
      assert.equal(p.server.child.exitCode, null);
    } finally {
      await p.server.stop();
    }
  });

  it("the join route answers only its token, from the right Host, with a body of NUL-ended absolute paths", async () => {
    const setup = setUp();
    const p = await player(setup, [setup.files[0]]);
    try {
      const { token } = readPlayer(setup);
      const host = p.host;
      const post = (target, body, headers = host) =>
        `POST ${target} HTTP/1.1\r\n${headers}Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
      const good = `${setup.files[1]}\0`;
      // [what, request, status]
      const CASES = [
        ["the wrong token", post(`/join/${"0".repeat(32)}`, good), 404],
        ["a token cut short", post(`/join/${token.slice(0, 31)}`, good), 404],
        ["a query", post(`/join/${token}?x=1`, good), 404],
        ["the wrong Host", post(`/join/${token}`, good, "Host: evil.example\r\n"), 404],
        ["no Host", post(`/join/${token}`, good, ""), 404],
        ["GET", `GET /join/${token} HTTP/1.1\r\n${host}\r\n`, 404],
        ["PUT", post(`/join/${token}`, good).replace(/^POST/, "PUT"), 404],
        ["no body", post(`/join/${token}`, ""), 404],
        ["a path with no NUL end", post(`/join/${token}`, setup.files[1]), 404],
        ["an empty path", post(`/join/${token}`, `\0${good}`), 404],
        ["a relative path", post(`/join/${token}`, "two.mp4\0"), 404],
        ["a body over 64 KiB", post(`/join/${token}`, `/${"a".repeat(65536)}\0`), 404],
        ["the join", post(`/join/${token}`, good), 200],
      ];
      for (const [what, request, status] of CASES) {
        const bytes = (await p.server.exchange([request], { timeout: 10000 * SLOW })).bytes.toString("latin1");
        assert.equal(Number(bytes.slice(9, 12)), status, what);
      }
      assert.deepEqual((await p.list()).map((e) => e[0]), ["one.mp4", "two.mp4"]);
    } finally {
      await p.server.stop();
    }
  });

  // [what, the file's contents given the port of a server that is not ours]
  const STALE = [
    ["a process that is gone", () => `1 2147483646 ${"a".repeat(32)}\n`],
    ["a process that is not this program", () => `1 ${process.pid} ${"a".repeat(32)}\n`],
    ["contents that never become whole", () => "12"],
  ];
  for (const [what, contents] of STALE) {
    it(`a file of ${what} is replaced`, async () => {
      const setup = setUp();
      fs.mkdirSync(path.dirname(setup.playerFile), { recursive: true, mode: 0o700 });
      fs.writeFileSync(setup.playerFile, contents(), { mode: 0o600 });
      const p = await player(setup, [setup.files[0]]);
      try {
        assert.equal(readPlayer(setup).pid, p.server.child.pid);
        assert.deepEqual((await p.list()).map((e) => e[0]), ["one.mp4"]);
      } finally {
        await p.server.stop();
      }
    });
  }

  it("a file whose port does not take the join is replaced, by the run that found it", async () => {
    const setup = setUp();
    const first = await player(setup, [setup.files[0]]);
    const { token } = readPlayer(setup);
    // Its own process, its port now a run that is no player.
    fs.writeFileSync(setup.playerFile, `1 ${first.server.child.pid} ${token}\n`);
    try {
      const second = await player(setup, [setup.files[1]]);
      try {
        assert.equal(readPlayer(setup).pid, second.server.child.pid);
        assert.deepEqual((await first.list()).map((e) => e[0]), ["one.mp4"]);
      } finally {
        await second.server.stop();
      }
    } finally {
      await first.server.stop();
    }
  });

  it("the file goes with the run: at its end without a page, and on SIGTERM", async () => {
    const setup = setUp();
    let p = await player(setup, [setup.files[0]], hook(400));
    assert.ok(fs.existsSync(setup.playerFile));
    await until(() => p.server.child.exitCode !== null, "the run ends without a page", 30000 * SLOW);
    assert.equal(p.server.child.exitCode, 0);
    assert.equal(fs.existsSync(setup.playerFile), false);
    p = await player(setup, [setup.files[0]]);
    p.server.child.kill("SIGTERM");
    await until(() => p.server.child.exitCode !== null || p.server.child.signalCode !== null, "the run ends");
    assert.equal(fs.existsSync(setup.playerFile), false);
  });

  it("a join into a player whose page has gone opens the browser again", async () => {
    const setup = setUp();
    const opener = stubOpener();
    // Its page gone, it would end 4 s later: the join comes before.
    const WAIT = 4000 * SLOW;
    const p = await player(setup, [setup.files[0]], { ...opener.env, ...hook(4000) });
    try {
      const page = await p.page();
      await until(() => page.text().includes(": alive"), "the stream is open");
      page.socket.destroy();
      await sleep(200);
      assert.equal(opener.opened(), "");
      assert.equal((await joinRun(setup, [setup.files[1]])).status, 0);
      await until(() => opener.opened().startsWith("http://127.0.0.1:"), "the browser opened");
      // It waits as for a first page (6 N): longer than a page gone (N).
      await sleep(1.5 * WAIT);
      assert.equal(p.server.child.exitCode, null);
    } finally {
      await p.server.stop();
    }
  });

  it("runs without --exit-with-page stay independent: they neither read nor write the file", async () => {
    const setup = setUp();
    const p = await player(setup, [setup.files[0]]);
    const other = await startServer(["--no-open", "--", setup.files[1]], { env: { XDG_RUNTIME_DIR: setup.runtime } });
    try {
      assert.match(other.banner, /Media: .*two\.mp4/);
      assert.equal(readPlayer(setup).pid, p.server.child.pid);
      assert.deepEqual((await p.list()).map((e) => e[0]), ["one.mp4"]);
    } finally {
      await other.stop();
      await p.server.stop();
    }
    // Nor does a run with no files: the demo plays on its own. (The player
    // was killed: its file stays, to be found stale.)
    const left = fs.readFileSync(setup.playerFile, "utf8");
    const demo = await startServer(["--no-open", "--exit-with-page"], { env: { XDG_RUNTIME_DIR: setup.runtime, ...HOOK } });
    try {
      assert.equal(fs.readFileSync(setup.playerFile, "utf8"), left);
    } finally {
      await demo.stop();
    }
  });
});
