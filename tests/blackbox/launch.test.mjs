// The launch: the banner, the Player URL and the browser step.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { describe, it } from "node:test";

import {
  SLOW,
  WINDOWS,
  alive,
  answer,
  exchange,
  reservePort,
  get,
  sleep,
  startServer,
  stubOpener,
  tempDir,
  withStandInBrowser,
} from "./harness.mjs";

const banner = (theme, geometry, fullscreen, url) =>
  `Tambour Loft Player theme=${theme} geometry=${geometry} fullscreen=${fullscreen} ${url}\n(Ctrl-C to stop)\n`;

// Waits (bounded) until the stub opener has been run. Under wine the start
// command goes through the shell's URL handler, which writes a blank as %20.
async function openedUrl(opener) {
  const deadline = Date.now() + 10000 * SLOW;
  while (Date.now() < deadline && !opener.opened()) await sleep(50);
  await sleep(200); // a second, unwanted run would show up here
  return WINDOWS ? opener.opened().replace(/%20/g, " ") : opener.opened();
}

describe("launch", { concurrency: true }, () => {
  // [arguments, theme, geometry, fullscreen, URL query]
  const BANNERS = [
    [[], "github-dark", "1600x1100", 0, "?theme=github-dark"],
    [["--theme", "nord", "--fullscreen"], "nord", "1600x1100", 1, "?theme=nord&fullscreen"],
    [["--theme=nord solarized-dark"], "nord solarized-dark", "1600x1100", 0, "?theme=nord solarized-dark"],
    [["--geometry", "--fullscreen"], "github-dark", "--fullscreen", 0, "?theme=github-dark"],
    [["--geometry=huge", "--fullscreen", "--fullscreen"], "github-dark", "huge", 1, "?theme=github-dark&fullscreen"],
    [["--quiet", "--verbose"], "github-dark", "1600x1100", 0, "?theme=github-dark"],
  ];
  for (const [args, theme, geometry, fullscreen, query] of BANNERS) {
    it(`banner and browser step: ${JSON.stringify(args)}`, async () => {
      const opener = stubOpener();
      const server = await startServer(args, { env: opener.env });
      try {
        const url = `http://127.0.0.1:${server.port}/${query}`;
        assert.equal(server.banner, banner(theme, geometry, fullscreen, url));
        assert.equal(await openedUrl(opener), `${url}\n`, "the opener got the URL as one argument");
        // Under wine the host's opener is started by wine's shell, which hands it
        // the console; on Windows itself the shell starts the browser detached.
        if (!WINDOWS) {
          assert.equal(server.stdout(), server.banner, "the opener's output is not the program's");
          assert.equal(server.stderr(), "");
        }
        const { bytes } = await server.exchange([get("/")]);
        assert.ok(bytes.equals(answer("page")), `got ${bytes.length} bytes; ${server.state()}`);
      } finally {
        await server.stop();
      }
    });
  }

  it("--quiet writes nothing and still opens the browser", async () => {
    const opener = stubOpener();
    const port = await reservePort();
    const server = await startServer(["--quiet"], { env: opener.env, port });
    try {
      assert.equal(await openedUrl(opener), `http://127.0.0.1:${port}/?theme=github-dark\n`);
      const { bytes } = await exchange(port, [get("/")]);
      assert.ok(bytes.equals(answer("page")));
      assert.equal(server.stdout(), "");
    } finally {
      await server.stop();
    }
  });

  it("--quiet with --no-open writes nothing at all and serves", async () => {
    const opener = stubOpener();
    const port = await reservePort();
    const server = await startServer(["--quiet", "--no-open"], { env: opener.env, port });
    try {
      const { bytes } = await exchange(port, [get("/screenshot.png")]);
      assert.ok(bytes.equals(answer("capture")));
      await sleep(500 * SLOW);
      assert.equal(server.stdout() + server.stderr() + opener.opened(), "");
    } finally {
      await server.stop();
    }
  });

  it("--no-open writes the banner and runs no opener", async () => {
    const opener = stubOpener();
    const server = await startServer(["--no-open"], { env: opener.env });
    try {
      await sleep(1000 * SLOW);
      assert.equal(opener.opened(), "");
      assert.match(server.banner, /^Tambour Loft Player theme=github-dark /);
    } finally {
      await server.stop();
    }
  });

  it("a missing opener is ignored", async () => {
    const server = await startServer([], { env: { PATH: "/nonexistent" } });
    try {
      const { bytes } = await exchange(server.port, [get("/")]);
      assert.ok(bytes.equals(answer("page")));
      // Under wine the start command's URL handler looks for openers by their
      // full paths as well, finds the host's (PATH or not) and hands it our
      // console, so what it prints may show up there; not so on POSIX.
      if (!WINDOWS) assert.equal(server.stderr(), "");
    } finally {
      await server.stop();
    }
  });

  // [what, the stand-in opener's script, or null for none on the PATH]
  const FAILING = [
    ["an opener that fails", "#!/bin/sh\nexit 3\n"],
    ["no opener at all", null],
  ];
  for (const [what, opener] of FAILING) {
    it(`${what}, where nobody reads the program's output, is said in a notification`, { skip: WINDOWS && "the desktop's notifications are POSIX" }, async () => {
      const dir = tempDir("notify");
      const log = path.join(dir, "notified.log");
      const tool = (name, text) => {
        fs.writeFileSync(path.join(dir, name), text);
        fs.chmodSync(path.join(dir, name), 0o755);
      };
      tool("notify-send", `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> '${log}'\n`);
      if (opener) tool("xdg-open", opener);
      // The shell and its command -v, and nothing else of the system's PATH.
      for (const name of ["sh"]) fs.symlinkSync("/bin/" + name, path.join(dir, name));
      const server = await startServer([], { env: { PATH: dir } });
      try {
        const url = /(http:\/\/127\.0\.0\.1:\d+\/\S*)/.exec(server.banner)[1];
        const deadline = Date.now() + 10000;
        while (Date.now() < deadline && !fs.existsSync(log)) await sleep(50);
        assert.equal(fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "", `Tambour Loft Player: no browser opened; open ${url}\n`);
      } finally {
        await server.stop();
      }
    });
  }

  it("an opener that opens is no notification", { skip: WINDOWS && "the desktop's notifications are POSIX" }, async () => {
    const opener = stubOpener();
    const dir = opener.env.PATH.split(":")[0];
    const log = path.join(dir, "notified.log");
    fs.writeFileSync(path.join(dir, "notify-send"), `#!/bin/sh\necho "$@" >> '${log}'\n`);
    fs.chmodSync(path.join(dir, "notify-send"), 0o755);
    const server = await startServer([], { env: opener.env });
    try {
      await openedUrl(opener);
      await sleep(500);
      assert.equal(fs.existsSync(log), false);
    } finally {
      await server.stop();
    }
  });

  it("the finished opener leaves no zombie", { skip: WINDOWS && "POSIX processes only" }, async () => {
    const opener = stubOpener();
    const server = await startServer([], { env: opener.env });
    try {
      await openedUrl(opener);
      await sleep(300);
      // ps exits 1 when the server has no child left at all.
      let children = "";
      try {
        children = execFileSync("ps", ["-o", "stat=", "--ppid", String(server.child.pid)], { encoding: "utf8" });
      } catch (error) {
        if (error.status !== 1) throw error;
      }
      assert.doesNotMatch(children, /Z/);
    } finally {
      await server.stop();
    }
  });
});

// A browser started by the opener outlives the program. Had it inherited the
// listener, the port would stay taken (and accept connections nobody answers)
// until the browser is closed; had it stayed in the program's process group,
// the terminal's Ctrl-C or hang-up would close it with the program.
// Not under wine: there every socket lives in the wine server, the "browser"
// is a host process that wine's URL handler starts, so neither an inherited
// handle nor a process group can be seen from here, and whether the handler
// runs at all depends on wine starting its desktop process in time.
describe("the browser the opener starts", { skip: WINDOWS && "wine hides what the browser inherits" }, () => {
  // As a shell starts a job: in a process group of its own.
  const withBrowser = (body) => withStandInBrowser({ group: true }, body);

  it("holds only its three streams, not even what the program inherited, and the port is free again as soon as the program stops", () =>
    withBrowser(async (server, browser) => {
      const fds = fs.readdirSync(`/proc/${browser}/fd`);
      const held = fds.map((fd) => fs.readlinkSync(`/proc/${browser}/fd/${fd}`));
      assert.deepEqual(held, ["/dev/null", "/dev/null", "/dev/null"], "the browser holds only its three streams");
      await server.stop();
      await listenOnce(server.port);
    }));

  for (const signal of ["SIGINT", "SIGHUP"]) {
    it(`lives on when ${signal} reaches the program's whole process group`, () =>
      withBrowser(async (server, browser) => {
        process.kill(-server.child.pid, signal);
        const deadline = Date.now() + 5000 * SLOW;
        while (Date.now() < deadline && server.child.signalCode === null) await sleep(20);
        assert.equal(server.child.signalCode, signal, "the program ended by the signal");
        await sleep(200);
        assert.ok(alive(browser), "the browser still runs");
        await listenOnce(server.port);
      }));
  }

  it("the listener itself is close-on-exec", async () => {
    const server = await startServer(["--no-open"]);
    try {
      // The listening socket's inode, from the system's table of TCP sockets.
      const hexPort = server.port.toString(16).toUpperCase().padStart(4, "0");
      const row = fs
        .readFileSync("/proc/net/tcp", "utf8")
        .split("\n")
        .map((line) => line.trim().split(/\s+/))
        .find((f) => f[1] === `0100007F:${hexPort}` && f[3] === "0A");
      const fdDir = `/proc/${server.child.pid}/fd`;
      const fd = fs.readdirSync(fdDir).find((n) => fs.readlinkSync(`${fdDir}/${n}`) === `socket:[${row[9]}]`);
      assert.ok(fd, "the program holds the listener");
      const flags = /flags:\s+([0-7]+)/.exec(fs.readFileSync(`/proc/${server.child.pid}/fdinfo/${fd}`, "utf8"));
      assert.ok(parseInt(flags[1], 8) & 0o2000000, `O_CLOEXEC in flags ${flags[1]}`);
    } finally {
      await server.stop();
    }
  });
});

// Binds and listens on the loopback port, then lets it go; fails if it is taken.
function listenOnce(port) {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once("error", reject);
    probe.listen(port, "127.0.0.1", () => probe.close(resolve));
  });
}
