// Runs the built executable (natively, or the Windows build under wine) and
// talks to it over real loopback sockets. Every wait here is bounded.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export const BINARY = required("TAMBOUR_BINARY");
export const PAGE = fs.readFileSync(required("TAMBOUR_PAGE"));
export const CAPTURE = fs.readFileSync(required("TAMBOUR_CAPTURE"));
export const RUNNER = (process.env.TAMBOUR_RUNNER || "").split(" ").filter(Boolean);
export const WINDOWS = process.env.TAMBOUR_WINDOWS === "1";
// A wine start costs about a second; waits scale with it.
export const SLOW = WINDOWS ? 4 : 1;

// The banner's converter line of a media run, as the program finds ffmpeg on
// the PATH here (under wine there is none): "" where there is none.
export const CONVERTER_LINE = (() => {
  if (WINDOWS) return "";
  for (const folder of (process.env.PATH || "").split(":")) {
    if (!folder.startsWith("/")) continue;
    const file = path.join(folder, "ffmpeg");
    try {
      fs.accessSync(file, fs.constants.X_OK);
      if (fs.statSync(file).isFile()) return `Converter: ${file}\n`;
    } catch {
      // not in this folder
    }
  }
  return "";
})();

// The server's connection table, read from where the program sets it.
const SERVE_LOOP_H = new URL("../../server/serve_loop.h", import.meta.url);
export const SLOTS = Number(/CONNECTION_SLOTS = (\d+);/.exec(fs.readFileSync(SERVE_LOOP_H, "utf8"))[1]);

export const THEME_LIST =
  "github-dark one-dark dracula monokai tokyo-night catppuccin-mocha nord solarized-dark " +
  "gruvbox-dark github-light catppuccin-latte solarized-light flower toy hot-pink boy-blue " +
  "muscle-car candy rainbow vintage-radio";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set; run the tests through ctest`);
  return value;
}

// The Windows runtime writes "\r\n" for "\n" on text streams; the texts are otherwise the same.
function consoleText(buffer) {
  const text = buffer.toString("utf8");
  return WINDOWS ? text.replace(/\r\n/g, "\n") : text;
}

export function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `tambour-${label}-`));
}

// A stand-in for the desktop's URL opener: records its arguments, one a line.
// With browser, it then becomes a long-lived "browser" in the foreground, as
// an opener that starts a new browser does (xdg-open waits for it):
// browserPid() gives its process id.
export function stubOpener({ browser = false } = {}) {
  const dir = tempDir("opener");
  const log = path.join(dir, "opened.log");
  const pidFile = path.join(dir, "browser.pid");
  const script = path.join(dir, "xdg-open");
  const become = browser ? `echo $$ > "${pidFile}.part" && mv "${pidFile}.part" "${pidFile}" && exec sleep 60\n` : "";
  // It also talks on both streams, as a real opener failing to find a browser does.
  fs.writeFileSync(
    script,
    `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a"; done >> '${log}'\necho opener-out\necho opener-err >&2\n${become}`,
  );
  fs.chmodSync(script, 0o755);
  return {
    env: { PATH: `${dir}:${process.env.PATH}` },
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : ""),
    browserPid: () => (fs.existsSync(pidFile) ? Number(fs.readFileSync(pidFile, "utf8")) : null),
  };
}

// Starts the program with the stand-in opener's browser, as a shell starts
// it with a descriptor 3 that its own parent leaked to it (options: those of
// startServer, their env beside the opener's), waits for the browser, runs
// body(server, browser), then stops both.
export async function withStandInBrowser(options, body) {
  const opener = stubOpener({ browser: true });
  const leaked = fs.openSync("/dev/zero", "r");
  const server = await startServer([], { ...options, env: { ...opener.env, ...options.env }, extraFd: leaked });
  fs.closeSync(leaked);
  let browser = null;
  try {
    const deadline = Date.now() + 10000 * SLOW;
    while (Date.now() < deadline && !(browser = opener.browserPid())) await sleep(50);
    assert.ok(browser, "the opener started its browser");
    await body(server, browser);
  } finally {
    await server.stop();
    if (browser && alive(browser)) process.kill(browser, "SIGKILL");
  }
}

// Whether the process runs (a zombie still answers signal 0; it has ended all the same).
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    return !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

// The emulator by its full path, so that tests may change PATH for the program.
if (RUNNER.length) RUNNER[0] = execFileSync("sh", ["-c", `command -v ${RUNNER[0]}`], { encoding: "utf8" }).trim();

// Starts the program (or another build of it, binary), or with command some
// other program (a shell) in its place.
// Under wine every socket lives in the wine server. One that exits when idle
// (Debian's wrapper starts it with -p0: as soon as its last process has ended)
// can exit just as a new process has joined it: that process runs on with its
// sockets gone, its listener refusing every connection. So before each start
// there must be a server that stays: the suite's fixture starts one, and this
// starts one again wherever it is gone (a second one only says that one runs,
// in a few milliseconds).
const WINESERVER = WINDOWS ? execFileSync("sh", ["-c", "command -v wineserver"], { encoding: "utf8" }).trim() : "";
// Where the wine servers of the run write their errors (named by the build),
// so that a server that died says why.
const WINESERVER_LOG = process.env.TAMBOUR_WINESERVER_LOG || "";
function keepWineServer(env) {
  const log = WINESERVER_LOG ? fs.openSync(WINESERVER_LOG, "a") : "ignore";
  try {
    execFileSync(WINESERVER, ["-p"], { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", log] });
  } catch {
    // one runs already
  } finally {
    if (log !== "ignore") fs.closeSync(log);
  }
}

// Which wine servers run now, by process id, beside the one that ran when the
// program started: under wine every socket lives in the server, so a server
// that went away mid-test takes the program's sockets with it.
function wineServers() {
  try {
    // Not the dead ones not yet reaped (pgrep names them too).
    return execFileSync("pgrep", ["-x", "-r", "R,S,D", "wineserver64"], { encoding: "utf8" }).trim().split("\n").join(",");
  } catch {
    return "";
  }
}
function wineServerState(startedWith) {
  const now = wineServers();
  const state = `wine servers at its start: ${startedWith || "none"}, now: ${now || "none"}`;
  if (now === startedWith || !WINESERVER_LOG || !fs.existsSync(WINESERVER_LOG)) return state;
  const last = fs.readFileSync(WINESERVER_LOG, "utf8").trim().split("\n").pop();
  return last ? `${state}; the wine server's log ends ${JSON.stringify(last)}` : state;
}

// The system's lines for the sockets at the port, with holders the processes that hold them.
function portSockets(port, holders = false) {
  return execFileSync("ss", [holders ? "-tanpH" : "-tanH", `sport = :${port}`], { encoding: "utf8" })
    .trim()
    .split("\n")
    .filter(Boolean);
}

// What the system knows of the port's sockets: whether anything still listens
// there, and how many connections it has, with the processes that hold them
// (under wine the server holds every socket of the program).
function portState(port) {
  try {
    const lines = portSockets(port, true);
    const listening = lines.filter((line) => line.startsWith("LISTEN"));
    const holders = [...new Set(lines.map((line) => /users:\(\("([^"]+)"/.exec(line)?.[1]).filter(Boolean))].join(",");
    return `port ${port}: ${listening.length ? "listening" : "nothing listens"}, ${lines.length - listening.length} connections, held by ${holders || "nobody"}`;
  } catch {
    return `port ${port}: ss failed`;
  }
}

// Under wine, a program killed while the wine server is handing it the
// outcome of its wait for socket events leaves that wait behind in the
// server, still holding the program's sockets; the next event on one of them
// makes the server free the socket while it handles it (wine 8.0; where the
// memory is reused, "sock_get_poll_events: Assertion `sock->obj.ops ==
// &sock_ops' failed"), and every other program's sockets end with the
// server. So a program under wine is killed only once it has settled: every
// connection at its port closed (a bounded wait), then a moment for its wait
// to begin anew with nothing pending.
async function settled(port) {
  const deadline = Date.now() + 2000;
  const busy = () => portSockets(port).some((line) => !/^(LISTEN|TIME-WAIT)/.test(line));
  while (Date.now() < deadline && busy()) await sleep(20);
  await sleep(50);
}

// Where the programs a test file starts keep their state (where each file
// stopped) and say where their player runs: folders of the test process's
// own, never the user's, so that no run of another test file joins them.
let stateHome = null;
export function stateFolder() {
  if (!stateHome) stateHome = tempDir("state");
  return stateHome;
}
let runtimeHome = null;
export function runtimeFolder() {
  if (!runtimeHome) runtimeHome = tempDir("runtime");
  return runtimeHome;
}

// With group, the program leads a process group of its own, as a shell starts
// a job; with extraFd, it inherits that descriptor as its descriptor 3.
function launch(args, { env = {}, cwd, command, binary = BINARY, group = false, extraFd } = {}) {
  if (WINDOWS) keepWineServer(env);
  const [program, ...prefix] = command ? [command] : RUNNER.length ? RUNNER : [binary];
  const argv = RUNNER.length && !command ? [...prefix, binary, ...args] : args;
  return spawn(program, argv, {
    cwd,
    // TAMBOUR_WINEDEBUG=-all,err+all shows wine's own errors when a test needs them.
    env: { ...process.env, XDG_STATE_HOME: stateFolder(), XDG_RUNTIME_DIR: runtimeFolder(), WINEDEBUG: process.env.TAMBOUR_WINEDEBUG || "-all", ...env },
    stdio: ["ignore", "pipe", "pipe", ...(extraFd === undefined ? [] : [extraFd])],
    detached: group,
  });
}

// Resolves when the child has exited and its output streams have ended. Under
// wine a helper process may inherit the streams and hold them open, so they are
// given a moment after the exit and then let go.
function finished(child) {
  const ended = (stream) => new Promise((resolve) => stream.once("close", resolve));
  const streams = Promise.all([ended(child.stdout), ended(child.stderr)]);
  return new Promise((resolve) => {
    child.once("exit", (status) => {
      Promise.race([streams, sleep(1000)]).then(() => {
        child.stdout.destroy();
        child.stderr.destroy();
        resolve(status);
      });
    });
  });
}

// Runs the program to its end: { status, stdout, stderr }.
export function run(args, options = {}) {
  const limit = (options.timeout || 10000) * SLOW;
  return new Promise((resolve, reject) => {
    const child = launch(args, options);
    const out = [];
    const err = [];
    child.stdout.on("data", (d) => out.push(d));
    child.stderr.on("data", (d) => err.push(d));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${args.join(" ")}: still running after ${limit} ms`));
    }, limit);
    child.on("error", reject);
    finished(child).then((status) => {
      clearTimeout(timer);
      resolve({ status, stdout: consoleText(Buffer.concat(out)), stderr: consoleText(Buffer.concat(err)) });
    });
  });
}

// Starts a server and waits for its banner: { port, banner, child, stdout(),
// stderr(), written() (the bytes of both), stop() }.
// Without a banner (--quiet) pass the port to use, or with port null (no
// --port at all: the default port) the port to probe for. Takes launch's
// options too.
export async function startServer(args = [], { port, probe = port, ...options } = {}) {
  const extra = port === undefined ? ["--port", "0"] : port === null ? [] : ["--port", String(port)];
  // The port option goes before the program's "--", after which every argument is a file.
  const cut = options.command ? -1 : args.indexOf("--");
  const child = launch(cut < 0 ? [...args, ...extra] : [...args.slice(0, cut), ...extra, ...args.slice(cut)], options);
  const startedWith = WINDOWS ? wineServers() : "";
  let stdout = "";
  let stderr = "";
  const written = []; // every byte of both, as written
  child.stdout.on("data", (d) => (stdout += consoleText(d), written.push(d)));
  child.stderr.on("data", (d) => (stderr += consoleText(d), written.push(d)));
  const done = finished(child);
  const running = () => child.exitCode === null && child.signalCode === null;
  const server = {
    child,
    stdout: () => stdout,
    stderr: () => stderr,
    written: () => Buffer.concat(written),
    // What became of the process, for messages of failed tests.
    state: () =>
      (running()
        ? "the server still runs"
        : `the server ended (status ${child.exitCode}, signal ${child.signalCode}, stderr ${JSON.stringify(stderr)})`) +
      (server.port ? `; ${portState(server.port)}` : "") +
      (WINDOWS ? `; ${wineServerState(startedWith)}` : ""),
    // An exchange with this server; a failure says what became of it.
    exchange: (pieces, options) =>
      exchange(server.port, pieces, options).catch(async (error) => {
        await sleep(200);
        throw new Error(`${error.message}; ${server.state()}`);
      }),
    stop: async () => {
      if (WINDOWS && server.port && running()) await settled(server.port);
      child.kill("SIGKILL");
      return done;
    },
  };
  const deadline = Date.now() + 10000 * SLOW;
  while (Date.now() < deadline) {
    // The banner may arrive in pieces: it is whole with its last line.
    const match = /http:\/\/127\.0\.0\.1:(\d+)\/[^]*\(Ctrl-C to stop\)\n/.exec(stdout);
    if (match) return Object.assign(server, { port: Number(match[1]), banner: stdout });
    if (child.exitCode !== null) break;
    if (typeof probe === "number" && (await canConnect(probe))) return Object.assign(server, { port: probe, banner: stdout });
    await sleep(50);
  }
  await server.stop();
  throw new Error(`server did not start: ${stderr}`);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A port for runs that print no banner to read it from. A port that was merely
// free a moment ago can be handed by the system to any server that asks for
// port 0 meanwhile, so it is taken from below the system's range of ports it
// hands out (ip_local_port_range), and claimed by an exclusively created file
// so that no two test processes, of this run or another, take the same one.
const PORT_CLAIMS = path.join(os.tmpdir(), "tambour-port-claims");
const claimed = [];
process.on("exit", () => claimed.forEach((file) => fs.rmSync(file, { force: true })));

export async function reservePort() {
  fs.mkdirSync(PORT_CLAIMS, { recursive: true });
  const first = (process.pid * 97) % 12000;
  for (let i = 0; i < 12000; i++) {
    const port = 20000 + ((first + i) % 12000);
    const file = path.join(PORT_CLAIMS, String(port));
    try {
      fs.writeFileSync(file, String(process.pid), { flag: "wx" });
    } catch {
      continue; // claimed by another test process (or left by one that was killed)
    }
    claimed.push(file);
    if (await bindable(port)) return port;
  }
  throw new Error("no free port to reserve");
}

function bindable(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

function canConnect(port) {
  return connect(port).then((socket) => socket.destroy() || true, () => false);
}

// Connects and resolves with the open socket.
export function connect(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => resolve(socket));
    socket.once("error", reject);
  });
}

// Sends the pieces (with a pause between them) and collects everything until
// the server closes: { bytes, ms, reset }. Fails after timeout ms. With
// afterAnswer, the later pieces wait for the first bytes of the answer, so the
// server has surely judged the request on the first piece alone.
export async function exchange(port, pieces, { timeout = 5000 * SLOW, pause = 100, afterAnswer = false } = {}) {
  const started = Date.now();
  const socket = await connect(port);
  const chunks = [];
  const done = new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.destroy();
      reject(new Error(`no end of answer within ${timeout} ms`));
    }, timeout);
    let reset = false;
    socket.on("data", (d) => chunks.push(d));
    socket.on("error", (e) => (reset = e.code === "ECONNRESET"));
    socket.on("close", () => {
      clearTimeout(timer);
      resolve({ bytes: Buffer.concat(chunks), ms: Date.now() - started, reset });
    });
  });
  const answered = new Promise((resolve) => {
    socket.once("data", resolve);
    socket.once("close", resolve);
  });
  for (let i = 0; i < pieces.length; i++) {
    if (i > 0) await (afterAnswer ? answered : sleep(pause));
    if (!socket.destroyed) socket.write(pieces[i]);
  }
  return done;
}

// Resumes a paused socket and gathers what arrives until the server closes
// it: the bytes, or null when it is still open after limit ms.
export function readToClose(socket, limit) {
  return new Promise((resolve) => {
    const chunks = [];
    const timer = setTimeout(() => {
      socket.destroy();
      resolve(null);
    }, limit);
    socket.on("data", (d) => chunks.push(d));
    socket.on("error", () => {});
    socket.on("close", () => {
      clearTimeout(timer);
      resolve(Buffer.concat(chunks));
    });
    socket.resume();
  });
}

// How many descriptors the process has open now below DESCRIPTOR_LIMIT
// (Linux): those are what the limit counts, and one inherited above it
// takes no place.
export const openDescriptors = (pid) =>
  fs.readdirSync(`/proc/${pid}/fd`).filter((fd) => Number(fd) < DESCRIPTOR_LIMIT).length;

// The descriptor limit a server started by startServer with limited() runs
// under, and the arguments that start it so (prlimit runs the program in its
// own process).
export const DESCRIPTOR_LIMIT = 32;
export const limited = (args) => ({ args: [`--nofile=${DESCRIPTOR_LIMIT}:${DESCRIPTOR_LIMIT}`, BINARY, ...args], command: "prlimit" });

// Connects idle peers to a server run under DESCRIPTOR_LIMIT until one
// descriptor is left: the next connection takes it, and nothing more can be
// opened while it is served. Returns the peers, once all are accepted (they
// are let go at the server's request deadline, 5 s: be quick).
export async function takeAllButOne(server) {
  const pid = server.child.pid;
  const count = DESCRIPTOR_LIMIT - 1 - openDescriptors(pid);
  const peers = await Promise.all(Array.from({ length: count }, () => connect(server.port)));
  const deadline = Date.now() + 3000;
  while (openDescriptors(pid) < DESCRIPTOR_LIMIT - 1 && Date.now() < deadline) await sleep(10);
  assert.equal(openDescriptors(pid), DESCRIPTOR_LIMIT - 1, "every idle peer accepted");
  return peers;
}

// Starts the program as root without the right to pass over file
// permissions, so that a file's mode refuses it as it refuses any user
// (as another user, as it is).
export const withoutOverride = (args) =>
  process.getuid?.() === 0
    ? { args: ["--bounding-set=-dac_override,-dac_read_search", BINARY, ...args], command: "setpriv" }
    : { args, command: undefined };

export const get = (target, headers = "") => `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1\r\n${headers}\r\n`;

// The exact bytes of an answer.
export function answer(kind) {
  const [type, body] = kind === "capture" ? ["image/png", CAPTURE] : ["text/html; charset=utf-8", PAGE];
  const header =
    `HTTP/1.1 200 OK\r\nContent-Type: ${type}\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n`;
  return Buffer.concat([Buffer.from(header, "latin1"), body]);
}
