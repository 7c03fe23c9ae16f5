// The conversion cells of bench/bench.mjs: for a 720p HEVC + AAC file (its
// video made H.264) and an H.264 + AC-3 one (its video copied, its sound made
// AAC), the time to the first picture and a seek's in each browser
// (bench/first_picture.mjs), and the server's own CPU time per second of
// video converted against the converter's, with the wall time against the
// floor: the same ffmpeg command writing into a pipe that cat drains.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());
const BROWSERS = ["chromium", "firefox"];
const GOALS = { first: { h264: 2500, copy: 1500 }, seek: { h264: 1500, copy: 1000 }, cpu: 0.02, wall: 1.05 };

// [name, ffmpeg's arguments, what the page asks the live route for, "h264" or "copy" (the video)]
function clips(seconds) {
  const v = ["-f", "lavfi", "-i", `testsrc2=size=1280x720:rate=25:duration=${seconds}`];
  const a = ["-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`];
  return [
    ["HEVC + AAC, 720p (.mkv)", "hevc_aac.mkv", [...v, ...a, "-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "keyint=250:log-level=error", "-c:a", "aac"], "video=h264&audio=copy", "h264"],
    ["H.264 + AC-3, 720p (.mkv)", "h264_ac3.mkv", [...v, ...a, "-c:v", "libx264", "-preset", "veryfast", "-g", "250", "-c:a", "ac3"], "video=copy&audio=aac", "copy"],
  ];
}

// utime + stime, and cutime + cstime (its reaped children's), in seconds.
function cpuOf(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return { own: (Number(fields[11]) + Number(fields[12])) / TICKS, children: (Number(fields[13]) + Number(fields[14])) / TICKS };
}

function startServer(binary, clip) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ["--no-open", "--port", "0", "--", clip], { stdio: ["ignore", "pipe", "ignore"] });
    let banner = "";
    const timer = setTimeout(() => reject(new Error("no banner")), 10000);
    child.stdout.on("data", (d) => {
      banner += d;
      const match = /http:\/\/127\.0\.0\.1:(\d+)\/\S*media=([0-9a-f]{32})/.exec(banner);
      if (match && banner.includes("(Ctrl-C to stop)")) {
        clearTimeout(timer);
        resolve({ child, port: Number(match[1]), token: match[2] });
      }
    });
  });
}

// The converter's argument vector while it runs on the file, read from /proc.
function converterArgs(clip) {
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, "latin1").split("\0").slice(0, -1);
      if (args.includes(`file:${clip}`)) return args;
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

// Reads the whole live answer as fast as it comes: its wall time, the
// server's CPU and its converter's, and the converter's command.
async function convertThrough(binary, clip, query) {
  const server = await startServer(binary, clip);
  try {
    const before = cpuOf(server.child.pid);
    const started = process.hrtime.bigint();
    let args = null;
    await new Promise((resolve, reject) => {
      http.get({ host: "127.0.0.1", port: server.port, path: `/media/${server.token}/live?start=0&${query}` }, (answer) => {
        answer.on("data", () => (args ||= converterArgs(clip)));
        answer.on("end", resolve);
        answer.on("error", reject);
      }).on("error", reject);
    });
    const wall = Number(process.hrtime.bigint() - started) / 1e9;
    // The converter is reaped within the loop's next rounds: its CPU time then counts.
    let after = cpuOf(server.child.pid);
    for (let i = 0; i < 100 && after.children === before.children; i++) {
      await new Promise((r) => setTimeout(r, 20));
      after = cpuOf(server.child.pid);
    }
    return { wall, server: after.own - before.own, converter: after.children - before.children, args };
  } finally {
    server.child.kill("SIGTERM");
  }
}

function floorWall(args) {
  const started = process.hrtime.bigint();
  execFileSync("sh", ["-c", '"$@" | cat > /dev/null', "floor", ...args], { stdio: "ignore" });
  return Number(process.hrtime.bigint() - started) / 1e9;
}

function browserTimes(binary, clip, seek, browser) {
  try {
    const out = execFileSync(process.execPath, [path.join(here, "first_picture.mjs"), "--binary", binary, "--clip", clip, "--seek", String(seek)],
      { env: { ...process.env, TAMBOUR_BROWSER: browser }, encoding: "utf8", timeout: 180000 });
    return JSON.parse(out.trim().split("\n").pop());
  } catch (error) {
    return { error: String(error.message).split("\n")[0] };
  }
}

export async function conversionCells({ binary, work, short }) {
  const seconds = short ? 12 : 60;
  const rows = [];
  const cpuRows = [];
  let met = 0;
  let counted = 0;
  const judge = (ok) => {
    counted++;
    met += ok ? 1 : 0;
    return ok ? "met" : "missed";
  };
  for (const [label, name, make, query, video] of clips(seconds)) {
    const clip = path.join(work, name);
    execFileSync("ffmpeg", ["-v", "error", "-y", ...make, clip], { timeout: 600000 });
    for (const browser of BROWSERS) {
      const t = browserTimes(binary, clip, Math.round(seconds * 0.7), browser);
      if (t.error) {
        rows.push(`| ${label} | ${browser} | failed: ${t.error} | | |`);
        continue;
      }
      // A file this browser plays as it is starts no converter: no goal for it.
      const goals = t.converted
        ? `${judge(t.firstPictureMs <= GOALS.first[video])}, ${judge(t.seekMs <= GOALS.seek[video])}`
        : "plays as it is";
      rows.push(`| ${label} | ${browser} | ${(t.firstPictureMs / 1000).toFixed(2)} s${t.converted ? "" : " (as it is)"} | ${(t.seekMs / 1000).toFixed(2)} s | ${goals} |`);
    }
    const ours = await convertThrough(binary, clip, query);
    const floor = ours.args ? floorWall(ours.args) : NaN;
    const share = ours.converter > 0 ? ours.server / ours.converter : NaN;
    const ratio = ours.wall / floor;
    cpuRows.push(
      `| ${label} | ${query.replace("&", ", ")} | ${(ours.server / seconds * 1000).toFixed(2)} ms | ${(ours.converter / seconds * 1000).toFixed(0)} ms | ${(share * 100).toFixed(2)} % | ` +
        `${(ours.wall / seconds * 60).toFixed(2)} s | ${(floor / seconds * 60).toFixed(2)} s | ${ratio.toFixed(3)} | ${judge(share <= GOALS.cpu)}, ${judge(ratio <= GOALS.wall)} |`,
    );
  }
  return {
    met,
    counted,
    lines: [
      `Conversion: clips of ${seconds} s made by ffmpeg; the page at 1440 × 1000 in each browser, from its start to the video playing with a picture (the judgement of a second's play, the switch and the converter's first fragment included), then a seek to ${Math.round(seconds * 0.7)} s, not buffered, until it plays again. Goals: the first picture within ${GOALS.first.h264 / 1000} s where the video is made H.264, ${GOALS.first.copy / 1000} s where it is copied; the seek within ${GOALS.seek.h264 / 1000} s and ${GOALS.seek.copy / 1000} s.`,
      "",
      "| file | browser | first picture | seek | goals |",
      "|---|---|---|---|---|",
      ...rows,
      "",
      `The server's CPU and the converter's per second of video, the whole file read through the live route as fast as it comes; and the wall time per converted minute against the floor, the same ffmpeg command writing into a pipe that cat drains. Goals: the server's CPU within ${GOALS.cpu * 100} % of the converter's; the wall time within ${((GOALS.wall - 1) * 100).toFixed(0)} % of the floor's.`,
      "",
      "| file | asked | server CPU a second | converter CPU a second | server / converter | wall a minute | floor a minute | against the floor | goals |",
      "|---|---|---|---|---|---|---|---|---|",
      ...cpuRows,
    ],
  };
}
