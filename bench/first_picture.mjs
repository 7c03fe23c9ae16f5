#!/usr/bin/env node
// One browser's time to the first picture of a file, from the page's start
// to the video playing with a picture (the judgement and, where this browser
// cannot play the file, the conversion's start included), and the time a
// seek to an unbuffered point takes until it plays again. The browser is the
// one TAMBOUR_BROWSER names, as in the browser tests. Prints one JSON line.
//
//   node bench/first_picture.mjs --binary build/lumafox-tambourloft --clip FILE --seek SECONDS
import { spawn } from "node:child_process";
import { parseArgs } from "node:util";

import { launch } from "../tests/browser/driver.mjs";

const { values } = parseArgs({ options: { binary: { type: "string" }, clip: { type: "string" }, seek: { type: "string" } } });

const server = spawn(values.binary, ["--no-open", "--port", "0", "--", values.clip], { stdio: ["ignore", "pipe", "ignore"] });
let banner = "";
const url = await new Promise((resolve, reject) => {
  const timer = setTimeout(() => reject(new Error("no banner")), 10000);
  server.stdout.on("data", (d) => {
    banner += d;
    const match = /(http:\/\/127\.0\.0\.1:\d+\/\S*)\n/.exec(banner);
    if (match && banner.includes("(Ctrl-C to stop)")) {
      clearTimeout(timer);
      resolve(match[1]);
    }
  });
});
const browser = await launch();
try {
  const page = await browser.newPage({ width: 1440, height: 1000 });
  await page.goto(url);
  const playing = () => !v.paused && v.videoWidth > 0 && v.readyState >= 3 && v.currentTime > 0.05 && !v.seeking;
  await page.waitForFunction(playing, undefined, { timeout: 60000, polling: 10 });
  let first = await page.evaluate(() => ({ at: performance.now(), converted: v.src.startsWith("blob:") }));
  // A file whose picture plays but whose sound does not is converted once
  // judged: its time is the converted stream's first picture.
  if (!first.converted) {
    const converted = () => v.src.startsWith("blob:") && !v.paused && v.videoWidth > 0 && v.readyState >= 3 && !v.seeking;
    const later = await page.waitForFunction(converted, undefined, { timeout: 6000, polling: 10 }).then(() => true, () => false);
    if (later) first = await page.evaluate(() => ({ at: performance.now(), converted: true }));
  }
  const seekTo = Number(values.seek);
  const seekStart = await page.evaluate((t) => {
    v.currentTime = t;
    return performance.now();
  }, seekTo);
  await page.waitForFunction((t) => !v.paused && !v.seeking && v.readyState >= 3 && v.currentTime > t + 0.05, seekTo, { timeout: 60000, polling: 10 });
  const seekEnd = await page.evaluate(() => performance.now());
  console.log(JSON.stringify({ firstPictureMs: Math.round(first.at), converted: first.converted, seekMs: Math.round(seekEnd - seekStart) }));
} finally {
  await browser.close();
  server.kill("SIGTERM");
}
