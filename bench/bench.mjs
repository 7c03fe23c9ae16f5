#!/usr/bin/env node
// The benchmarks, side by side: this program, nginx, lighttpd and three floors
// (bench/floor.c), each serving the same page, capture and skin image on
// loopback, measured with wrk; and the media cells, where this program
// (--media), nginx and lighttpd serve byte ranges of one large file, as a
// browser asks for them when it buffers and seeks. Run through bench/run,
// which builds everything first.
//
//   node bench/bench.mjs --binary build/lumafox-tambourloft --floor build-bench/floor
//        --page build/generated/index.html --capture resources/screenshot.png
//        --skins FOLDER [--short] [--out docs/benchmarks.md] [--compare OTHER_BUILD ...]
//
// The figures must be the servers', not the client's: every server runs
// pinned to one core, wrk on the others with as many threads as it can use,
// and each cell records the server's share of its core and wrk's load on its
// threads while it ran. A cell where wrk's threads were all but saturated is
// marked client-bound and counts for no goal.
//
// A full run takes the median of 3 interleaved rounds of 2-second runs per
// cell, then a sequence of latency steps on one running server; --short does
// one round of one-second runs only to show that every part still works, and
// writes nothing. Each --compare adds another build of the program as a
// column, to measure a change before and after in one run. The conversion
// cells (bench/convert.mjs) run the system's ffmpeg and both browsers.
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";

import { conversionCells } from "./convert.mjs";

const { values: options } = parseArgs({
  options: {
    binary: { type: "string" },
    floor: { type: "string" },
    page: { type: "string" },
    capture: { type: "string" },
    skins: { type: "string" },
    short: { type: "boolean", default: false },
    out: { type: "string" },
    compare: { type: "string", multiple: true, default: [] },
  },
});
for (const name of ["binary", "floor", "page", "capture", "skins"]) {
  if (!options[name]) fail(`--${name} is required`);
}
const SHORT = options.short;
const ROUNDS = SHORT ? 1 : 3;
const SECONDS = SHORT ? 1 : 2;
const CLIENTS = [1, 8, 64, 256];
// On one running server, in this order: load that rises, falls and rises
// past the connection table shows whether anyone is kept waiting.
const STEPS = [64, 256, 32, 256, 1024, 64];
const STEP_SECONDS = SHORT ? 1 : 3;
// wrk's threads busier than this on average: the client, not the server, set the pace.
const CLIENT_BOUND = 0.9;

// One core for the servers, the rest for wrk.
const CORES = os.cpus().length;
const SERVER_CORE = "0";
const CLIENT_CORES = CORES > 1 ? `1-${CORES - 1}` : "0";
const CLIENT_THREADS_MOST = Math.max(1, CORES - 2);
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

const work = fs.mkdtempSync(path.join(os.tmpdir(), "tambour-bench-"));
const docroot = path.join(work, "root");
fs.mkdirSync(docroot);
fs.chmodSync(work, 0o755); // nginx's worker reads the files as another user
fs.copyFileSync(options.page, path.join(docroot, "index.html"));
fs.copyFileSync(options.capture, path.join(docroot, "screenshot.png"));
const skinsFolder = path.join(docroot, "skins");
fs.mkdirSync(skinsFolder);
// The skin image: the texture closest to 250 KB, served by every server from
// the same folder (ours with --skins, the others under /skins/ of their root).
const imageName = fs
  .readdirSync(options.skins)
  .filter((name) => name.endsWith(".jpg"))
  .map((name) => ({ name, size: fs.statSync(path.join(options.skins, name)).size }))
  .sort((a, b) => Math.abs(a.size - 250000) - Math.abs(b.size - 250000))[0]?.name;
if (!imageName) fail(`no JPEG in ${options.skins}`);
for (const name of fs.readdirSync(options.skins)) fs.copyFileSync(path.join(options.skins, name), path.join(skinsFolder, name));
const imageFile = path.join(skinsFolder, imageName);
const ANSWERS = { page: "/", capture: "/screenshot.png", "skin image": `/skins/${imageName}` };

// The media file: 256 MiB of random bytes (nothing for a cache or a
// compressor to shortcut), served by every server from the same file, ours
// as its --media file. Each request of a media cell is one range of the
// cell's span at a random offset, on a connection of its own.
const MEDIA_SIZE = 256 << 20;
const MEDIA_FILE = path.join(docroot, "media.mp4");
{
  const out = fs.openSync(MEDIA_FILE, "w");
  const piece = Buffer.alloc(16 << 20);
  for (let at = 0; at < MEDIA_SIZE; at += piece.length) fs.writeSync(out, crypto.randomFillSync(piece));
  fs.closeSync(out);
}
const MEDIA_RANGES = { "1 MiB": 1 << 20, "64 KiB": 64 << 10 };
const MEDIA_CLIENTS = [8, 64];
// wrk asks for each range by a script: the headers of the command line and a
// Range, the offsets drawn from a seed for each thread, so that every server
// is asked for the same ranges.
function rangeScript(span) {
  const file = path.join(work, `ranges-${span}.lua`);
  fs.writeFileSync(
    file,
    `local threads = 0\n` +
      `function setup(thread) threads = threads + 1; thread:set("seed", threads) end\n` +
      `function init(args) math.randomseed(seed) end\n` +
      `function request()\n` +
      `  local first = math.random(0, ${MEDIA_SIZE - span})\n` +
      `  local headers = {}\n` +
      `  for name, value in pairs(wrk.headers) do headers[name] = value end\n` +
      `  headers["Range"] = "bytes=" .. first .. "-" .. (first + ${span - 1})\n` +
      `  return wrk.format(nil, nil, headers)\n` +
      `end\n`,
  );
  return file;
}
const SIZES = {
  page: fs.statSync(options.page).size,
  capture: fs.statSync(options.capture).size,
  "skin image": fs.statSync(imageFile).size,
};
// What the files are served from: a floor's regular file in a tmpfs would be
// memory like a memfd.
const FILE_SYSTEM = execFileSync("stat", ["-f", "-c", "%T", docroot], { encoding: "utf8" }).trim();

function fail(message) {
  console.error(`bench: ${message}`);
  process.exit(1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, child) {
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) throw new Error(`${child.spawnargs.join(" ")} exited`);
    const open = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.destroy();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
    if (open) return;
    await sleep(50);
  }
  throw new Error(`nothing listens on ${port}`);
}

// Starts a program that prints its port ("...127.0.0.1:N/..." or "port N").
function startPrinting(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "inherit"] });
    let text = "";
    const timer = setTimeout(() => reject(new Error(`${command}: no port printed`)), 30000);
    child.on("error", reject);
    child.stdout.on("data", (d) => {
      text += d;
      const match = /127\.0\.0\.1:(\d+)\/|^port (\d+)$/m.exec(text);
      if (match) {
        clearTimeout(timer);
        resolve({ child, port: Number(match[1] || match[2]), text });
      }
    });
  });
}

// Every one-process server starts pinned to the servers' core (nginx's
// master and its one worker both).
const pinned = (command, args) => ["taskset", ["-c", SERVER_CORE, command, ...args]];

function nginxConfig(port, { single = false } = {}) {
  const prefix = fs.mkdtempSync(path.join(work, "nginx-"));
  const file = path.join(prefix, "nginx.conf");
  fs.writeFileSync(
    file,
    `worker_processes 1;\ndaemon off;\nmaster_process ${single ? "off" : "on"};\nworker_rlimit_nofile 8192;\n` +
      `error_log ${prefix}/error.log;\npid ${prefix}/nginx.pid;\n` +
      `events { worker_connections 4096; }\n` +
      // sendfile and tcp_nopush, as nginx's documentation advises for static
      // files: the header and the file's first bytes leave in full segments.
      `http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 0;\n` +
      `  types { text/html html; image/png png; image/jpeg jpg; video/mp4 mp4; }\n  charset utf-8;\n  charset_types text/html;\n` +
      `  client_body_temp_path ${prefix}/body;\n  proxy_temp_path ${prefix}/proxy;\n` +
      `  fastcgi_temp_path ${prefix}/fastcgi;\n  uwsgi_temp_path ${prefix}/uwsgi;\n  scgi_temp_path ${prefix}/scgi;\n` +
      `  server {\n    listen 127.0.0.1:${port};\n    root ${docroot};\n    index index.html;\n  }\n}\n`,
  );
  return { prefix, file };
}

function lighttpdConfig(port) {
  const file = path.join(work, `lighttpd-${port}.conf`);
  fs.writeFileSync(
    file,
    `server.document-root = "${docroot}"\nserver.port = ${port}\nserver.bind = "127.0.0.1"\n` +
      `server.errorlog = "${work}/lighttpd-${port}.log"\nserver.max-keep-alive-requests = 0\n` +
      // lighttpd's own advice for static files: its sendfile backend (the
      // default on Linux), enough descriptors and connections; it has no
      // setting that corks the header.
      `server.network-backend = "sendfile"\nserver.max-fds = 8192\nserver.max-connections = 4096\n` +
      `index-file.names = ("index.html")\n` +
      `mimetype.assign = (".html" => "text/html; charset=utf-8", ".png" => "image/png", ".jpg" => "image/jpeg", ` +
      `".mp4" => "video/mp4")\n`,
  );
  return file;
}

const OURS = "this program";
const PEERS = ["nginx", "lighttpd"];
const FLOORS = ["floor, copying (writev)", "floor, sendfile from a memfd", "floor, sendfile from the file"];

// Each server's start() resolves with { port, pid (the serving process),
// stop(), media (the media file's target) }.
async function startOurs(binary) {
  const { child, port, text } = await startPrinting(
    ...pinned(binary, ["--no-open", "--port", "0", "--skins", skinsFolder, "--media", MEDIA_FILE]),
  );
  const token = /&media=([0-9a-f]{32})/.exec(text)?.[1];
  if (!token) throw new Error(`${binary}: no media token in its banner`);
  return { port, pid: child.pid, stop: () => child.kill("SIGKILL"), media: `/media/${token}` };
}

async function startFloor(mode) {
  const { child, port } = await startPrinting(...pinned(options.floor, [mode, options.page, options.capture, imageFile]));
  return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
}

const SERVERS = {
  [OURS]: () => startOurs(options.binary),
  nginx: async () => {
    const port = await freePort();
    const { prefix, file } = nginxConfig(port);
    const child = spawn(...pinned("nginx", ["-p", prefix, "-c", file]), { stdio: "ignore" });
    await waitForPort(port, child);
    // The worker is the one that serves (master_process on, one worker).
    const worker = Number(execFileSync("pgrep", ["-P", String(child.pid)], { encoding: "utf8" }).trim().split("\n")[0]);
    // The worker first: killed, the master could not stop it, and it would
    // outlive the run.
    const stop = () => {
      process.kill(worker, "SIGKILL");
      child.kill("SIGKILL");
    };
    return { port, pid: worker, stop, media: "/media.mp4" };
  },
  lighttpd: async () => {
    const port = await freePort();
    const child = spawn(...pinned("lighttpd", ["-D", "-f", lighttpdConfig(port)]), { stdio: "ignore" });
    await waitForPort(port, child);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL"), media: "/media.mp4" };
  },
  [FLOORS[0]]: () => startFloor("copy"),
  [FLOORS[1]]: () => startFloor("memfd"),
  [FLOORS[2]]: () => startFloor("file"),
};
// Each other build by its folder's name, which tells builds of the same file
// name apart (and a number where two folders share a name).
for (const other of options.compare) {
  const base = `build ${path.basename(path.dirname(path.resolve(other)))}`;
  let name = base;
  for (let n = 2; SERVERS[name]; n++) name = `${base} (${n})`;
  SERVERS[name] = () => startOurs(other);
}

// CPU seconds a process has used so far.
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / TICKS; // utime, stime
}

// wrk's latency figures ("1.29s", "654.00ms", "8.30us") in milliseconds.
function milliseconds(text) {
  const [, value, unit] = /^([\d.]+)(us|ms|s|m)$/.exec(text);
  return Number(value) * { us: 0.001, ms: 1, s: 1000, m: 60000 }[unit];
}

// One wrk run against the server, on the client cores, with as many threads as
// it can use (with RANGEFILE, wrk's script that asks for ranges): { rate, p99, max (ms), errors, server (its share of a core),
// client (wrk's load on its threads) }. Only whole answers count: an answer cut
// short, a failed status or a failed read fails the run; a connection that
// timed out is counted in errors.
function wrk(server, target, clients, seconds, rangeFile) {
  const threads = Math.min(clients, CLIENT_THREADS_MOST);
  const args = ["-t", String(threads), "-c", String(clients), "-d", `${seconds}s`, "--timeout", "5s", "--latency",
    "-H", "Connection: close", ...(rangeFile ? ["-s", rangeFile] : []), `http://127.0.0.1:${server.port}${target}`];
  // The shell reports what its child used (cutime and cstime of its own stat).
  const script = 'ulimit -n "$(ulimit -Hn)"; taskset -c "$0" wrk "$@"; read -r -a s < /proc/$$/stat; echo "used ${s[15]} ${s[16]}"';
  const before = cpuSeconds(server.pid);
  const started = process.hrtime.bigint();
  const out = execFileSync("bash", ["-c", script, CLIENT_CORES, ...args], { encoding: "utf8", timeout: (seconds + 30) * 1000 });
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  const serverCpu = cpuSeconds(server.pid) - before;
  const [, utime, stime] = /^used (\d+) (\d+)$/m.exec(out);
  const rate = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  const errors = /Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)/.exec(out);
  const non2xx = /Non-2xx or 3xx responses: (\d+)/.exec(out);
  // wrk counts a read error for a peer that closes before the whole answer.
  if (non2xx || (errors && (errors[2] !== "0" || errors[3] !== "0")) || !(rate > 0)) {
    throw new Error(`incomplete answers: ${errors?.[0] ?? ""} ${non2xx?.[0] ?? ""}`);
  }
  const latency = /^\s+Latency\s+(\S+)\s+(\S+)\s+(\S+)/m.exec(out);
  return {
    rate,
    p99: milliseconds(/^\s+99%\s+(\S+)/m.exec(out)[1]),
    max: milliseconds(latency[3]),
    errors: errors ? Number(errors[1]) + Number(errors[4]) : 0,
    server: serverCpu / wall,
    client: (Number(utime) + Number(stime)) / TICKS / (threads * wall),
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const procField = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

async function startAll(names) {
  const running = {};
  for (const name of names) {
    console.error(`bench: starting ${name}`);
    running[name] = await SERVERS[name]();
  }
  return running;
}

// Every cell, every server once per round: runs[cell][server] is a list of
// wrk results, one per round.
async function throughput() {
  const runs = {};
  const running = await startAll(Object.keys(SERVERS));
  let memory;
  try {
    const idle = procField(running[OURS].pid, "VmRSS");
    for (let round = 0; round < ROUNDS; round++) {
      for (const [answer, target] of Object.entries(ANSWERS)) {
        for (const clients of CLIENTS) {
          for (const [name, server] of Object.entries(running)) {
            try {
              ((runs[`${answer}|${clients}`] ??= {})[name] ??= []).push(wrk(server, target, clients, SECONDS));
            } catch (error) {
              throw new Error(`${name}, ${answer}, ${clients} clients: ${error.message}`);
            }
          }
        }
      }
      console.error(`bench: round ${round + 1} of ${ROUNDS} done`);
    }
    memory = { idle, peak: procField(running[OURS].pid, "VmHWM") };
  } finally {
    for (const server of Object.values(running)) server.stop();
  }
  return { runs, memory };
}

// The media cells, every server but the floors once per round:
// runs[cell][server] is a list of wrk results, one per round.
async function mediaRanges() {
  const runs = {};
  const scripts = Object.fromEntries(Object.entries(MEDIA_RANGES).map(([range, span]) => [range, rangeScript(span)]));
  const running = await startAll(Object.keys(SERVERS).filter((name) => !FLOORS.includes(name)));
  try {
    for (let round = 0; round < ROUNDS; round++) {
      for (const range of Object.keys(MEDIA_RANGES)) {
        for (const clients of MEDIA_CLIENTS) {
          for (const [name, server] of Object.entries(running)) {
            try {
              ((runs[`${range}|${clients}`] ??= {})[name] ??= []).push(wrk(server, server.media, clients, SECONDS, scripts[range]));
            } catch (error) {
              throw new Error(`${name}, ${range} ranges, ${clients} clients: ${error.message}`);
            }
          }
        }
      }
      console.error(`bench: media round ${round + 1} of ${ROUNDS} done`);
    }
  } finally {
    for (const server of Object.values(running)) server.stop();
  }
  return runs;
}

// The latency steps on the page, each server but the floors started once
// and taken through every step in order.
async function steps() {
  const results = {};
  const running = await startAll(Object.keys(SERVERS).filter((name) => !FLOORS.includes(name)));
  try {
    for (const [name, server] of Object.entries(running)) {
      results[name] = STEPS.map((clients) => wrk(server, "/", clients, STEP_SECONDS));
    }
  } finally {
    for (const server of Object.values(running)) server.stop();
  }
  return results;
}

// Instructions per page request in the serving process, under callgrind:
// the difference between a run of few and a run of many requests.
async function instructionsPerRequest(kind) {
  const counts = [];
  for (const requests of SHORT ? [20, 120] : [200, 2200]) {
    const outFile = path.join(work, `callgrind-${kind}-${requests}.out`);
    let child;
    let port;
    if (kind === "ours") {
      ({ child, port } = await startPrinting("valgrind", ["-q", "--tool=callgrind", `--callgrind-out-file=${outFile}`,
        options.binary, "--no-open", "--port", "0"]));
    } else {
      port = await freePort();
      const { prefix, file } = nginxConfig(port, { single: true });
      child = spawn("valgrind", ["-q", "--tool=callgrind", `--callgrind-out-file=${outFile}`, "nginx", "-p", prefix, "-c", file],
        { stdio: "ignore" });
    }
    await waitForPort(port, child);
    for (let i = 0; i < requests; i++) await fetchOnce(port, "/");
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill(kind === "ours" ? "SIGINT" : "SIGQUIT");
    await exited;
    const summary = /^(?:summary|totals): (\d+)/m.exec(fs.readFileSync(outFile, "utf8"));
    counts.push(Number(summary[1]));
  }
  return (counts[1] - counts[0]) / (SHORT ? 100 : 2000);
}

// One complete page answer over a fresh connection.
function fetchOnce(port, target) {
  return new Promise((resolve, reject) => {
    let length = 0;
    const socket = net.connect(port, "127.0.0.1", () => socket.write(`GET ${target} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`));
    socket.on("data", (d) => (length += d.length));
    socket.on("error", reject);
    socket.on("close", () => (length > SIZES.page ? resolve(length) : reject(new Error(`only ${length} bytes`))));
  });
}

// From spawning to the first complete page answer, this program against the
// floor that binds, listens and answers once.
async function startUp() {
  const times = { ours: [], floor: [] };
  for (let i = 0; i < (SHORT ? 3 : 21); i++) {
    for (const kind of ["ours", "floor"]) {
      const started = process.hrtime.bigint();
      const { child, port } =
        kind === "ours"
          ? await startPrinting(options.binary, ["--no-open", "--port", "0"])
          : await startPrinting(options.floor, ["once", options.page, options.capture]);
      await fetchOnce(port, "/");
      times[kind].push(Number(process.hrtime.bigint() - started) / 1e6);
      child.kill("SIGKILL");
    }
  }
  return { ours: median(times.ours), floor: median(times.floor) };
}

// Heap allocations of the whole run, under memcheck, for few and many requests.
async function allocations() {
  const counts = [];
  for (const requests of SHORT ? [5, 25] : [10, 210]) {
    const log = path.join(work, `memcheck-${requests}.log`);
    const { child, port } = await startPrinting("valgrind", ["--tool=memcheck", `--log-file=${log}`,
      options.binary, "--no-open", "--port", "0"]);
    for (let i = 0; i < requests; i++) await fetchOnce(port, "/");
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGINT");
    await exited;
    counts.push(Number(/total heap usage: ([\d,]+) allocs/.exec(fs.readFileSync(log, "utf8"))[1].replace(/,/g, "")));
  }
  return counts;
}

const kps = (rate) => `${(rate / 1000).toFixed(2)} k`;
const percent = (share) => `${Math.round(share * 100)} %`;
const ms = (value) => (value >= 1000 ? `${(value / 1000).toFixed(2)} s` : value >= 10 ? `${value.toFixed(0)} ms` : `${value.toFixed(1)} ms`);

// A cell's figures for one server, over its rounds: the median rate, p99
// and CPU shares, the slowest request of all rounds and every error.
function summary(results) {
  return {
    rate: median(results.map((r) => r.rate)),
    p99: median(results.map((r) => r.p99)),
    max: Math.max(...results.map((r) => r.max)),
    errors: results.reduce((sum, r) => sum + r.errors, 0),
    server: median(results.map((r) => r.server)),
    client: Math.max(...results.map((r) => r.client)),
  };
}

// What our figures in a cell are held against: the better peer's rate and
// p99, the best floor's rate (-Infinity without floors), the slowest peer's
// slowest request.
function against(m) {
  return {
    rate: Math.max(...PEERS.map((name) => m[name].rate)),
    floor: Math.max(...FLOORS.filter((name) => m[name]).map((name) => m[name].rate)),
    p99: Math.min(...PEERS.map((name) => m[name].p99)),
    slowest: Math.max(...PEERS.map((name) => m[name].max)),
  };
}

// The goals of one cell: throughput at least the better peer's and 0.9 of the
// best floor; p99 within 1.5 of the better peer's; no request slower than the
// slowest peer's. Returns the goals missed, or null when the cell does not
// count (wrk set the pace for one of the servers compared).
function missed(m, compared) {
  if (CORES <= 2 || compared.some((name) => m[name].client > CLIENT_BOUND)) return null;
  const ours = m[OURS];
  const { rate, floor, p99, slowest } = against(m);
  const misses = [];
  if (ours.rate < rate) misses.push("throughput");
  if (floor > 0 && ours.rate < 0.9 * floor) misses.push("floor");
  if (ours.p99 > 1.5 * p99) misses.push("p99");
  if (ours.max > slowest) misses.push("max");
  if (ours.errors > 0) misses.push("errors");
  return misses;
}

// The goals of a media cell, where no floor serves ranges: throughput at
// least the better peer's, p99 within 1.5 of the better peer's, no request
// slower than 1.5 times the slowest peer's slowest.
function missedMedia(m, compared) {
  if (CORES <= 2 || compared.some((name) => m[name].client > CLIENT_BOUND)) return null;
  const ours = m[OURS];
  const { rate, p99, slowest } = against(m);
  const misses = [];
  if (ours.rate < rate) misses.push("throughput");
  if (ours.p99 > 1.5 * p99) misses.push("p99");
  if (ours.max > 1.5 * slowest) misses.push("max");
  if (ours.errors > 0) misses.push("errors");
  return misses;
}

const verdict = (misses) => (misses === null ? "client-bound" : misses.length ? `missed: ${misses.join(", ")}` : "met");

async function main() {
  const { runs, memory } = await throughput();
  const media = await mediaRanges();
  const stepped = await steps();
  const ours = await instructionsPerRequest("ours");
  const theirs = await instructionsPerRequest("nginx");
  const start = await startUp();
  const allocs = await allocations();
  const conversion = await conversionCells({ binary: options.binary, work, short: SHORT });

  const names = Object.keys(SERVERS);
  const others = names.filter((name) => name !== OURS && !PEERS.includes(name) && !FLOORS.includes(name));
  const rates = [
    `| answer | clients | ${names.join(" | ")} | vs better peer | vs best floor | wrk load, most | goals |`,
    `|${"---|".repeat(names.length + 6)}`,
  ];
  const latencies = [
    `| answer | clients | ${[OURS, ...others, ...PEERS].join(" | ")} | p99 vs better peer |`,
    `|${"---|".repeat(others.length + 6)}`,
  ];
  // Goals met in the cells that count: of all cells, and of the media cells.
  const all = { met: 0, counted: 0 };
  const ranges = { met: 0, counted: 0 };
  const count = (misses, ...tallies) => {
    if (misses === null) return;
    for (const tally of [all, ...tallies]) {
      tally.counted++;
      if (!misses.length) tally.met++;
    }
  };
  for (const answer of Object.keys(ANSWERS)) {
    for (const clients of CLIENTS) {
      const cell = runs[`${answer}|${clients}`];
      const m = Object.fromEntries(names.map((name) => [name, summary(cell[name])]));
      const { rate, floor, p99 } = against(m);
      const load = Math.max(...names.map((name) => m[name].client));
      const misses = missed(m, names);
      count(misses);
      const figure = (name) => `${kps(m[name].rate)} · ${percent(m[name].server)}` + (m[name].errors ? ` · ${m[name].errors} timed out` : "");
      rates.push(`| ${answer} | ${clients} | ${names.map(figure).join(" | ")} | ${(m[OURS].rate / rate).toFixed(2)} | ` +
        `${(m[OURS].rate / floor).toFixed(2)} | ${percent(load)} | ${verdict(misses)} |`);
      const timing = (name) => `${ms(m[name].p99)} / ${ms(m[name].max)}`;
      latencies.push(`| ${answer} | ${clients} | ${[OURS, ...others, ...PEERS].map(timing).join(" | ")} | ` +
        `${(m[OURS].p99 / p99).toFixed(2)} |`);
    }
  }
  const mediaNames = names.filter((name) => !FLOORS.includes(name));
  const mediaRates = [
    `| range | clients | ${mediaNames.join(" | ")} | vs better peer | wrk load, most | goals |`,
    `|${"---|".repeat(mediaNames.length + 5)}`,
  ];
  const mediaLatencies = [
    `| range | clients | ${[OURS, ...others, ...PEERS].join(" | ")} | p99 vs better peer | slowest vs slowest peer's |`,
    `|${"---|".repeat(others.length + 7)}`,
  ];
  for (const [range, span] of Object.entries(MEDIA_RANGES)) {
    for (const clients of MEDIA_CLIENTS) {
      const cell = media[`${range}|${clients}`];
      const m = Object.fromEntries(mediaNames.map((name) => [name, summary(cell[name])]));
      const { rate, p99, slowest } = against(m);
      const load = Math.max(...mediaNames.map((name) => m[name].client));
      const misses = missedMedia(m, mediaNames);
      count(misses, ranges);
      const figure = (name) =>
        `${((m[name].rate * span) / 1e6).toFixed(0)} MB/s · ${percent(m[name].server)}` +
        (m[name].errors ? ` · ${m[name].errors} timed out` : "");
      mediaRates.push(`| ${range} | ${clients} | ${mediaNames.map(figure).join(" | ")} | ${(m[OURS].rate / rate).toFixed(2)} | ` +
        `${percent(load)} | ${verdict(misses)} |`);
      const timing = (name) => `${ms(m[name].p99)} / ${ms(m[name].max)}`;
      mediaLatencies.push(`| ${range} | ${clients} | ${[OURS, ...others, ...PEERS].map(timing).join(" | ")} | ` +
        `${(m[OURS].p99 / p99).toFixed(2)} | ${(m[OURS].max / slowest).toFixed(2)} |`);
    }
  }
  const stepRows = [`| clients, in this order | ${STEPS.join(" | ")} |`, `|${"---|".repeat(STEPS.length + 1)}`];
  for (const [name, results] of Object.entries(stepped)) {
    stepRows.push(`| p99 / max, ${name} | ${results.map((r) => `${ms(r.p99)} / ${ms(r.max)}`).join(" | ")} |`);
  }
  const stepMisses = STEPS.map((_, i) =>
    missed(Object.fromEntries(Object.entries(stepped).map(([name, results]) => [name, summary([results[i]])])), [OURS, ...PEERS]),
  );
  stepRows.push(`| goals | ${stepMisses.map(verdict).join(" | ")} |`);
  for (const misses of stepMisses) count(misses);

  const report = [
    `Machine: ${CORES} × ${os.cpus()[0].model}, ${(os.totalmem() / 2 ** 30).toFixed(0)} GiB, ${os.release()}.`,
    `Date: ${new Date().toISOString().slice(0, 10)}. wrk, \`Connection: close\`, median of ${ROUNDS} interleaved ` +
      `${SECONDS}-second runs per cell. Every server pinned to core ${SERVER_CORE}; wrk on cores ${CLIENT_CORES} with ` +
      `min(clients, ${CLIENT_THREADS_MOST}) threads.` +
      (CORES <= 2 ? " **With two cores or fewer wrk shares the server's core: every figure is client-bound.**" : ""),
    `Page ${SIZES.page} bytes, capture ${SIZES.capture} bytes, skin image ${imageName} ${SIZES["skin image"]} bytes; ` +
      `the files of nginx, lighttpd and the file floor on ${FILE_SYSTEM}.`,
    "",
    "Requests a second, and the server's share of its core while it was measured. *wrk load* is the busiest " +
      "run's CPU time against wrk's threads; above " + percent(CLIENT_BOUND) + " the cell is client-bound and counts for no goal.",
    "",
    ...rates,
    "",
    "Latency, p99 / slowest request (median p99 of the rounds; the slowest of all rounds). wrk times a request " +
      "from its first byte sent, so a connection's wait for accept is not in it.",
    "",
    ...latencies,
    "",
    `Media ranges: each request one range (\`Range: bytes=FIRST-LAST\`) of a ${MEDIA_SIZE >> 20} MiB file of random ` +
      "bytes at a random offset, on a connection of its own; every server is asked for the same offsets. Throughput " +
      "in MB/s of range bodies, and the server's share of its core.",
    "",
    ...mediaRates,
    "",
    "Media ranges, p99 / slowest request.",
    "",
    ...mediaLatencies,
    "",
    `Media goals met in ${ranges.met} of ${ranges.counted} cells that count.`,
    "",
    ...conversion.lines,
    "",
    `Conversion goals met in ${conversion.met} of ${conversion.counted}.`,
    "",
    `Latency steps on the page: one running server of each, ${STEP_SECONDS} s per step.`,
    "",
    ...stepRows,
    "",
    `| measure | this program | against |`,
    `|---|---|---|`,
    `| instructions per page request (callgrind) | ${Math.round(ours)} | nginx worker: ${Math.round(theirs)} |`,
    `| start-up to the first whole page answer | ${start.ours.toFixed(1)} ms | bind-listen-answer floor: ${start.floor.toFixed(1)} ms |`,
    `| resident memory idle / peak under load (to 256 clients) | ${memory.idle} kB / ${memory.peak} kB | growth ${memory.peak - memory.idle} kB |`,
    `| heap allocations, few / many requests | ${allocs[0]} / ${allocs[1]} | |`,
    "",
    `Throughput and latency goals met in ${all.met} of ${all.counted} cells that count.`,
  ].join("\n");
  console.log(report);
  if (!SHORT && options.out) {
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(options.out, `# Benchmarks\n\nMade by \`bench/run\`.\n\n${report}\n`);
    console.error(`bench: written to ${options.out}`);
  }
}

main()
  .catch((error) => fail(error.stack || error.message))
  .finally(() => fs.rmSync(work, { recursive: true, force: true }));
