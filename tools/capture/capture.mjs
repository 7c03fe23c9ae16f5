#!/usr/bin/env node
// Makes the capture the executable embeds: our own page, served by the built
// program, opened 1440 CSS pixels wide at one image pixel per CSS pixel, caught
// while the demo clip plays at 00:04 of 00:05, the whole length of the page,
// re-encoded as a plain 8-bit RGB PNG (IHDR, IDAT, IEND and nothing else).
// With --folder, the picture of the page playing a folder of the user's files
// instead, as a window of 1440 by 1000 shows it: its list beside the stage, and
// the first file's status shown.
//
//   node tools/capture/capture.mjs --binary build/lumafox-tambourloft \
//        [--clip flower.mp4] [--skins FOLDER] [--out resources/screenshot.png]
//   node tools/capture/capture.mjs --binary build/lumafox-tambourloft \
//        --folder VIDEOS [--skins FOLDER] [--out docs/own-files.png]
//
// --clip   a local copy of the demo clip, answered for the page's requests of it
//          (without it the page fetches the clip from its public host)
// --skins  a folder holding clay_roof_tiles.jpg, answered for the page's request
//          under /skins/ (without it the tool draws its own clay-roof-tile texture)
// --folder a folder of two or more videos, played as the program plays one
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { PNG } from "pngjs";

import { fulfilRange, launchBrowser } from "./browser.mjs";
import { clayRoofTilesJpeg } from "./clay_texture.mjs";

const WIDTH = 1440;
const CLOCK = "00:04 / 00:05 · PLAYING";
const DEMO_CLIP_URL = fs
  .readFileSync(new URL("../../resources/page/addresses.txt", import.meta.url), "utf8")
  .match(/^DEMO_CLIP_URL (\S+)$/m)[1];

function fail(message) {
  console.error(`capture: ${message}`);
  process.exit(1);
}

// Starts the program on a free port (with the arguments after ours) and
// resolves with { child, origin, url } once it listens: url is the Player URL.
function startProgram(binary, args = []) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ["--no-open", "--port", "0", ...args], { stdio: ["ignore", "pipe", "inherit"] });
    let banner = "";
    const timer = setTimeout(() => reject(new Error("no banner within 10 s")), 10000);
    child.on("error", reject);
    child.on("exit", (status) => reject(new Error(`the program ended (status ${status}) before its banner`)));
    child.stdout.on("data", (data) => {
      banner += data;
      const match = /(http:\/\/127\.0\.0\.1:\d+)\/\S*\n/.exec(banner);
      if (match) {
        clearTimeout(timer);
        resolve({ child, origin: match[1], url: match[0].trim() });
      }
    });
  });
}

// A full-page capture takes longer than the second the clock reads 00:04, so
// the page's timers run on a held clock: the 250 ms clock tick fires only when
// let, once the clip is between seconds 4 and 4.5, and the reading then holds
// still while the picture is taken. The clip itself plays in real time.
async function holdClockAtFour(page) {
  await page.waitForFunction(
    () => {
      const video = document.querySelector("video");
      return !video.paused && video.currentTime >= 4 && video.currentTime < 4.5;
    },
    null,
    { timeout: 60000, polling: 20 },
  );
  await page.clock.runFor(250);
  return page.evaluate(() => document.getElementById("playclock").textContent);
}

// Waits, on the page playing a folder, for its list and for the first file to
// have played 2 s (its message, where it has one, is shown by then); what the
// stage shows, as words for the tool's line.
async function folderPlaying(page) {
  await page.waitForFunction(
    () => document.querySelectorAll("#playlist li").length >= 2 && document.querySelector("video").currentTime >= 2,
    null,
    { timeout: 60000, polling: 50 },
  );
  return page.evaluate(() => {
    const count = document.querySelectorAll("#playlist li").length;
    const message = document.getElementById("mediaproblem");
    return `${count} files, ${message ? "a message" : document.querySelector("#stage .playing").textContent.split(" ").slice(0, 2).join(" ")}`;
  });
}

// The browser's PNG as 8-bit RGB on a background of the page's own colour
// (the page is opaque; this only drops the alpha channel).
function plainPng(screenshot) {
  const source = PNG.sync.read(screenshot);
  const png = new PNG({ width: source.width, height: source.height, colorType: 2, inputHasAlpha: true });
  source.data.copy(png.data);
  return PNG.sync.write(png, { colorType: 2, inputColorType: 6, bitDepth: 8, deflateLevel: 9 });
}

async function main() {
  const { values } = parseArgs({
    options: {
      binary: { type: "string" },
      clip: { type: "string" },
      skins: { type: "string" },
      folder: { type: "string" },
      out: { type: "string" },
    },
  });
  if (!values.binary) fail("--binary PATH (the built lumafox-tambourloft) is required");
  const clip = values.clip ? fs.readFileSync(values.clip) : null;
  const texture = values.skins ? fs.readFileSync(path.join(values.skins, "clay_roof_tiles.jpg")) : null;

  const folder = values.folder;
  if (folder && !fs.statSync(folder, { throwIfNoEntry: false })?.isDirectory()) fail(`--folder ${folder}: no such folder`);
  const out = values.out ?? (folder ? "docs/own-files.png" : "resources/screenshot.png");
  const { child, origin, url } = await startProgram(values.binary, folder ? ["--", folder] : []);
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: WIDTH, height: folder ? 1000 : 900 }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    const skin = texture ?? (await clayRoofTilesJpeg(page));
    await page.route(`${origin}/skins/clay_roof_tiles.jpg`, (route) =>
      route.fulfill({ status: 200, contentType: "image/jpeg", body: skin }),
    );
    const save = async (what) => {
      const png = plainPng(await page.screenshot({ fullPage: !folder, type: "png" }));
      fs.writeFileSync(out, png);
      const { width, height } = PNG.sync.read(png);
      console.log(`capture: ${out} ${width}x${height}, ${png.length} bytes${what ? ` (${what})` : ""}`);
    };
    if (folder) {
      await page.goto(url);
      return await save(await folderPlaying(page));
    }
    if (clip) await page.route(DEMO_CLIP_URL, (route) => fulfilRange(route, clip, "video/mp4"));
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
    await page.goto(`${origin}/?theme=github-dark`);

    for (let attempt = 1; attempt <= 5; attempt++) {
      if ((await holdClockAtFour(page)) !== CLOCK) continue;
      return await save("");
    }
    fail(`the clock never read ${CLOCK}`);
  } finally {
    await browser.close();
    child.kill();
  }
}

main().catch((error) => fail(error.message));
