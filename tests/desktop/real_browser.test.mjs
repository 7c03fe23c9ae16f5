// The program opening a real browser the real way: Debian's chromium, made the
// default for http in a private desktop configuration, started by xdg-open on
// an Xvfb display (xdg-open consults desktop entries only where DISPLAY is
// set). The stand-in opener of the black-box suite shows what a real browser
// cannot; this shows what only a real one does: that it runs in the
// foreground of xdg-open, and must still outlive the program's Ctrl-C.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { describe, it } from "node:test";

import { chromium } from "playwright-core";

import { sleep, startServer, tempDir } from "../blackbox/harness.mjs";

const CHROMIUM = process.env.CHROMIUM || execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
const ROOT = process.getuid?.() === 0;

// An X display of its own, the number chosen by the server: { display, stop() }.
async function startXvfb() {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let number = "";
  xvfb.stdio[3].on("data", (d) => (number += d));
  const deadline = Date.now() + 10000;
  while (Date.now() < deadline && !number.includes("\n") && xvfb.exitCode === null) await sleep(20);
  assert.ok(number.includes("\n"), "Xvfb gave a display number");
  return { display: `:${number.trim()}`, stop: () => xvfb.kill("SIGKILL") };
}

// A private desktop configuration whose default browser for http is chromium:
// { env, profile }. xdg-open splits Exec at blanks and knows no quotes, so the
// flags (one of them holds blanks) live in a script the entry runs.
function desktopWithChromium(display) {
  const home = tempDir("desktop");
  const profile = path.join(home, "profile");
  const data = path.join(home, "data");
  const config = path.join(home, "config");
  fs.mkdirSync(path.join(data, "applications"), { recursive: true });
  fs.mkdirSync(config);
  // Nothing may leave the machine: no background traffic, no name lookups
  // but for the loopback address (the page's demo clip then fails to load).
  const flags = [
    "--headless",
    ...(ROOT ? ["--no-sandbox"] : []), // chromium refuses to start as root otherwise
    `--user-data-dir=${profile}`,
    "--remote-debugging-port=0",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    "--disable-quic",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  ];
  const script = path.join(home, "tambour-test-browser");
  const quoted = flags.map((f) => `'${f}'`).join(" ");
  fs.writeFileSync(script, `#!/bin/sh\nexec '${CHROMIUM}' ${quoted} "$@" </dev/null >/dev/null 2>&1\n`);
  fs.chmodSync(script, 0o755);
  fs.writeFileSync(
    path.join(data, "applications", "tambour-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;\n`,
  );
  const env = { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config, XDG_DATA_DIRS: "/usr/share", DISPLAY: display };
  delete process.env.BROWSER;
  execFileSync("xdg-mime", ["default", "tambour-test-browser.desktop", "x-scheme-handler/http"], {
    env: { ...process.env, ...env },
  });
  return { env, profile };
}

// The processes of the browser that uses the profile.
function browserProcesses(profile) {
  return fs.readdirSync("/proc").filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      return fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(`--user-data-dir=${profile}\0`);
    } catch {
      return false; // gone meanwhile
    }
  });
}

// What the process holds open: its descriptors' targets.
function heldBy(pid) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        return "";
      }
    });
  } catch {
    return [];
  }
}

describe("a real browser opened through xdg-open", () => {
  it("loads the page, and outlives SIGINT to the program's process group", { timeout: 90000 }, async () => {
    const xvfb = await startXvfb();
    const { env, profile } = desktopWithChromium(xvfb.display);
    const marker = path.join(tempDir("leak"), "inherited-by-the-program");
    const leaked = fs.openSync(marker, "w");
    let server = null;
    try {
      server = await startServer([], { env, group: true, extraFd: leaked });
      fs.closeSync(leaked);
      const programHeld = heldBy(server.child.pid).filter((t) => t.startsWith("socket:"));

      const browser = await connectToBrowser(profile);
      const origin = `http://127.0.0.1:${server.port}`;
      let page = null;
      let skinLoaded = false;
      let deadline = Date.now() + 30000;
      while (Date.now() < deadline && !skinLoaded) {
        page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(origin));
        // The page has really loaded when it has asked for its skin image.
        skinLoaded = Boolean(
          page &&
            (await page
              .evaluate(() => performance.getEntriesByType("resource").map((e) => e.name))
              .catch(() => []))
              .some((name) => name.startsWith(`${origin}/skins/`) && name.endsWith(".jpg")),
        );
        if (!skinLoaded) await sleep(200);
      }
      assert.ok(page, "the browser opened the Player URL");
      assert.equal(page.url(), `${origin}/?theme=github-dark`);
      assert.equal(await page.title(), "Tambour Loft Player — LUMAFOX 499/500");
      assert.ok(skinLoaded, "the page asked the server for its skin image");
      await browser.close(); // lets go of the debugging connection only

      const before = browserProcesses(profile);
      assert.ok(before.length > 0);
      process.kill(-server.child.pid, "SIGINT");
      deadline = Date.now() + 10000;
      while (Date.now() < deadline && server.child.signalCode === null) await sleep(20);
      assert.equal(server.child.signalCode, "SIGINT", "the program ended by the signal");
      await sleep(500);
      const after = browserProcesses(profile);
      assert.deepEqual(after, before, "every browser process still runs");
      for (const pid of after) {
        const held = heldBy(pid);
        assert.ok(!held.includes(marker), `browser process ${pid} holds what the program inherited`);
        for (const socket of programHeld) assert.ok(!held.includes(socket), `browser process ${pid} holds ${socket}`);
      }
      await new Promise((resolve, reject) => {
        const probe = net.createServer();
        probe.once("error", reject);
        probe.listen(server.port, "127.0.0.1", () => probe.close(resolve));
      });
    } finally {
      if (server) await server.stop();
      await stopBrowser(profile);
      xvfb.stop();
    }
  });

  it("with --exit-with-page: the tab opens, and once it is closed the program ends by itself", { timeout: 90000 }, async () => {
    const xvfb = await startXvfb();
    const { env, profile } = desktopWithChromium(xvfb.display);
    let server = null;
    try {
      server = await startServer(["--exit-with-page"], { env });
      const browser = await connectToBrowser(profile);
      const origin = `http://127.0.0.1:${server.port}`;
      let page = null;
      const deadline = Date.now() + 30000;
      while (Date.now() < deadline && !page) {
        page = browser.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(origin));
        if (!page) await sleep(200);
      }
      assert.ok(page, "the browser opened the Player URL");
      assert.match(page.url(), /^http:\/\/127\.0\.0\.1:\d+\/\?theme=github-dark&alive=[0-9a-f]{32}$/);
      await sleep(12000); // past the wait for a first page: the open tab keeps the program
      assert.equal(server.child.exitCode, null, "the program runs while its tab is open");
      const exited = new Promise((resolve) => server.child.once("exit", resolve));
      const closedAt = Date.now();
      await page.close();
      const status = await Promise.race([exited, sleep(20000).then(() => "still running")]);
      assert.equal(status, 0);
      const after = Date.now() - closedAt;
      assert.ok(after >= 9000 && after <= 13000, `ended ${after} ms after the tab was closed`);
      await browser.close();
    } finally {
      if (server) await server.stop();
      await stopBrowser(profile);
      xvfb.stop();
    }
  });
});

// Connects to the browser that uses the profile, once it has written its debugging port.
async function connectToBrowser(profile) {
  const portFile = path.join(profile, "DevToolsActivePort");
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline && !fs.existsSync(portFile)) await sleep(100);
  assert.ok(fs.existsSync(portFile), "xdg-open started the browser");
  const [debugPort] = fs.readFileSync(portFile, "utf8").split("\n");
  return chromium.connectOverCDP(`http://127.0.0.1:${debugPort}`);
}

// Ends every process of the browser that uses the profile (bounded).
async function stopBrowser(profile) {
  for (let round = 0; round < 50; round++) {
    const left = browserProcesses(profile);
    if (left.length === 0) break;
    for (const pid of left) {
      try {
        process.kill(Number(pid), "SIGKILL");
      } catch {}
    }
    await sleep(100);
  }
}
