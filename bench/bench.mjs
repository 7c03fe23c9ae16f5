#!/usr/bin/env node
// The benchmarks, side by side: this program, nginx, lighttpd, Python's
// http.server and two floors (bench/floor.c), each serving the same page and
// capture on loopback, measured with wrk. Run through bench/run, which builds
// everything first.
//
//   node bench/bench.mjs --binary build/lumafox-tambourloft --floor build-bench/floor
//        --page build/generated/index.html --capture resources/screenshot.png
//        [--short] [--out docs/benchmarks.md] [--compare OTHER_BUILD ...]
//
// A full run takes the median of 5 interleaved rounds of 3-second runs per
// cell; --short does one round of one-second runs only to show that every
// part still works, and writes nothing. Each --compare adds another build of
// the program as a column, to measure a change before and after in one run.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";

const { values: options } = parseArgs({
  options: {
    binary: { type: "string" },
    floor: { type: "string" },
    page: { type: "string" },
    capture: { type: "string" },
    short: { type: "boolean", default: false },
    out: { type: "string" },
    compare: { type: "string", multiple: true, default: [] },
  },
});
for (const name of ["binary", "floor", "page", "capture"]) {
  if (!options[name]) fail(`--${name} is required`);
}
const SHORT = options.short;
const ROUNDS = SHORT ? 1 : 5;
const SECONDS = SHORT ? 1 : 3;
const CLIENTS = [1, 8, 64];
const ANSWERS = { page: "/", capture: "/screenshot.png" };
const work = fs.mkdtempSync(path.join(os.tmpdir(), "tambour-bench-"));
const docroot = path.join(work, "root");
fs.mkdirSync(docroot);
fs.chmodSync(work, 0o755); // nginx's worker reads the files as another user
fs.copyFileSync(options.page, path.join(docroot, "index.html"));
fs.copyFileSync(options.capture, path.join(docroot, "screenshot.png"));
const SIZES = { page: fs.statSync(options.page).size, capture: fs.statSync(options.capture).size };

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
        resolve({ child, port: Number(match[1] || match[2]) });
      }
    });
  });
}

function nginxConfig(port, { single = false } = {}) {
  const prefix = fs.mkdtempSync(path.join(work, "nginx-"));
  const file = path.join(prefix, "nginx.conf");
  fs.writeFileSync(
    file,
    `worker_processes 1;\ndaemon off;\nmaster_process ${single ? "off" : "on"};\n` +
      `error_log ${prefix}/error.log;\npid ${prefix}/nginx.pid;\n` +
      `events { worker_connections 1024; }\n` +
      `http {\n  access_log off;\n  sendfile on;\n  keepalive_timeout 0;\n` +
      `  types { text/html html; image/png png; }\n  charset utf-8;\n  charset_types text/html;\n` +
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
      `server.network-backend = "sendfile"\nserver.max-fds = 4096\nserver.max-connections = 1024\n` +
      `index-file.names = ("index.html")\n` +
      `mimetype.assign = (".html" => "text/html; charset=utf-8", ".png" => "image/png")\n`,
  );
  return file;
}

// Each server: start() resolves with { port, pid, stop() }.
const SERVERS = {
  "this program": async () => {
    const { child, port } = await startPrinting(options.binary, ["--no-open", "--port", "0"]);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
  },
  nginx: async () => {
    const port = await freePort();
    const { prefix, file } = nginxConfig(port);
    const child = spawn("nginx", ["-p", prefix, "-c", file], { stdio: "ignore" });
    await waitForPort(port, child);
    // The worker is the one that serves (master_process on, one worker).
    const worker = Number(execFileSync("pgrep", ["-P", String(child.pid)], { encoding: "utf8" }).trim().split("\n")[0]);
    return { port, pid: worker, stop: () => child.kill("SIGKILL") || execFileSync("pkill", ["-9", "-P", String(child.pid)]) };
  },
  lighttpd: async () => {
    const port = await freePort();
    const child = spawn("lighttpd", ["-D", "-f", lighttpdConfig(port)], { stdio: "ignore" });
    await waitForPort(port, child);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
  },
  "python3 http.server": async () => {
    const port = await freePort();
    const child = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", "--directory", docroot, String(port)], {
      stdio: "ignore",
    });
    await waitForPort(port, child);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
  },
  "floor, copying (writev)": async () => {
    const { child, port } = await startPrinting(options.floor, ["copy", options.page, options.capture]);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
  },
  "floor, zero-copy (sendfile)": async () => {
    const { child, port } = await startPrinting(options.floor, ["sendfile", options.page, options.capture]);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
  },
};
for (const other of options.compare) {
  SERVERS[`build ${path.basename(other)}`] = async () => {
    const { child, port } = await startPrinting(other, ["--no-open", "--port", "0"]);
    return { port, pid: child.pid, stop: () => child.kill("SIGKILL") };
  };
}

// One wrk run: requests a second, or an error when any answer was not whole.
function wrk(port, target, clients, seconds) {
  const args = ["-t", String(Math.min(clients, 2)), "-c", String(clients), "-d", `${seconds}s`, "--timeout", "5s",
    "-H", "Connection: close", `http://127.0.0.1:${port}${target}`];
  const out = execFileSync("wrk", args, { encoding: "utf8", timeout: (seconds + 30) * 1000 });
  const rate = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  const errors = /Socket errors: (.+)/.exec(out);
  const non2xx = /Non-2xx or 3xx responses: (\d+)/.exec(out);
  // wrk counts a read error for a peer that closes before the whole answer.
  if (errors || non2xx || !(rate > 0)) throw new Error(`incomplete answers: ${errors?.[1] ?? ""} ${non2xx?.[0] ?? ""}`);
  return rate;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const kps = (rate) => `${(rate / 1000).toFixed(2)} k/s`;
const procField = (pid, field) =>
  Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))[1]);

// Throughput: every cell, every server once per round.
async function throughput() {
  const rates = {};
  const peaks = {};
  const running = {};
  for (const [name, start] of Object.entries(SERVERS)) {
    console.error(`bench: starting ${name}`);
    running[name] = await start();
  }
  try {
    const idle = procField(running["this program"].pid, "VmRSS");
    for (let round = 0; round < ROUNDS; round++) {
      for (const [answer, target] of Object.entries(ANSWERS)) {
        for (const clients of CLIENTS) {
          for (const [name, server] of Object.entries(running)) {
            const key = `${answer}|${clients}|${name}`;
            try {
              (rates[key] ??= []).push(wrk(server.port, target, clients, SECONDS));
            } catch (error) {
              throw new Error(`${name}, ${answer}, ${clients} clients: ${error.message}`);
            }
          }
        }
      }
      console.error(`bench: round ${round + 1} of ${ROUNDS} done`);
    }
    peaks.idle = idle;
    peaks.peak = procField(running["this program"].pid, "VmHWM");
  } finally {
    for (const server of Object.values(running)) server.stop();
  }
  return { rates, peaks };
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

async function main() {
  const { rates, peaks } = await throughput();
  const ours = await instructionsPerRequest("ours");
  const theirs = await instructionsPerRequest("nginx");
  const start = await startUp();
  const allocs = await allocations();

  const names = Object.keys(SERVERS);
  const lines = [];
  lines.push(`| answer | clients | ${names.join(" | ")} | vs nginx | vs lighttpd | vs better floor |`);
  lines.push(`|${"---|".repeat(names.length + 5)}`);
  const goals = [];
  for (const answer of Object.keys(ANSWERS)) {
    for (const clients of CLIENTS) {
      const m = Object.fromEntries(names.map((name) => [name, median(rates[`${answer}|${clients}|${name}`])]));
      const floor = Math.max(m["floor, copying (writev)"], m["floor, zero-copy (sendfile)"]);
      const ratio = (other) => (m["this program"] / other).toFixed(2);
      lines.push(`| ${answer} | ${clients} | ${names.map((n) => kps(m[n])).join(" | ")} | ${ratio(m.nginx)} | ` +
        `${ratio(m.lighttpd)} | ${ratio(floor)} |`);
      goals.push(m["this program"] >= m.nginx && m["this program"] >= m.lighttpd && m["this program"] >= 0.9 * floor);
    }
  }
  const report = [
    `Machine: ${os.cpus().length} × ${os.cpus()[0].model}, ${(os.totalmem() / 2 ** 30).toFixed(0)} GiB, ${os.release()}.`,
    `Date: ${new Date().toISOString().slice(0, 10)}. wrk, Connection: close, median of ${ROUNDS} interleaved ` +
      `${SECONDS}-second runs per cell; page ${SIZES.page} bytes, capture ${SIZES.capture} bytes.`,
    "",
    ...lines,
    "",
    `| measure | this program | against |`,
    `|---|---|---|`,
    `| instructions per page request (callgrind) | ${Math.round(ours)} | nginx worker: ${Math.round(theirs)} |`,
    `| start-up to the first whole page answer | ${start.ours.toFixed(1)} ms | bind-listen-answer floor: ${start.floor.toFixed(1)} ms |`,
    `| resident memory idle / peak at 64 clients | ${peaks.idle} kB / ${peaks.peak} kB | growth ${peaks.peak - peaks.idle} kB |`,
    `| heap allocations, few / many requests | ${allocs[0]} / ${allocs[1]} | |`,
    "",
    `Throughput goals met in ${goals.filter(Boolean).length} of ${goals.length} cells.`,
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
