// Opens the page that the built executable serves in the browser of the run
// (headless Chromium or Firefox, see driver.mjs). There is no network here: the demo clip and the YouTube embed are answered from small
// local stand-ins, and every request the page makes is recorded so that a test
// can fail on any address the page has no business asking for.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { fulfilRange } from "../../tools/capture/browser.mjs";
import { startServer } from "../blackbox/harness.mjs";
import { launch } from "./driver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE = path.resolve(here, "../..");

// How many pages a test file keeps open at once: fewer on a small machine.
export const PAGES = Math.max(1, Math.min(4, Math.floor(os.availableParallelism() / 2)));

// The page's outside addresses, from the file the page itself is built from.
export const ADDRESSES = Object.fromEntries(
  fs
    .readFileSync(path.join(SOURCE, "resources/page/addresses.txt"), "utf8")
    .split("\n")
    .filter((line) => line && !line.startsWith("#"))
    .map((line) => line.split(" ")),
);
export const DEMO_CLIP_URL = ADDRESSES.DEMO_CLIP_URL;
export const CLIP = fs.readFileSync(path.join(SOURCE, "tests/fixtures/clip.webm"));
export const CLIP_DURATION = 5.212;

// The theme list file, the one the page's table is built from.
export const THEMES = fs
  .readFileSync(path.join(SOURCE, "resources/themes.txt"), "utf8")
  .split("\n")
  .filter((line) => line && !line.startsWith("#"))
  .map((line) => line.split(/\s+/));

// The page server (with its extra arguments) and one browser for a test file:
// { server, browser, open(), close() }.
export async function startPlayer(args = []) {
  const server = await startServer(["--no-open", ...args]);
  const browser = await launch();
  const origin = `http://127.0.0.1:${server.port}`;

  // Every page opened, checked on close for requests the page had no business
  // making and for errors its scripts threw.
  const opened = [];

  // Opens the player with the query (without "?"): { page, requests, responses, unexpected() }.
  // options.clip: what answers the demo clip (bytes, null to leave it unanswered, or
  // "unreachable" to fail it as offline);
  // options.allow: address beginnings the test itself makes the page ask for;
  // options.hold: addresses of the page's server left unanswered.
  async function open(query = "theme=github-dark", { width = 1440, height = 900, clip = CLIP, allow = [], hold = [] } = {}) {
    const page = await browser.newPage({ width, height });
    const requests = [];
    const responses = []; // { url, range, status, at } of every answer the page got
    const errors = [];
    page.on("request", (request) => requests.push(request.url().replace(/#.*$/, "")));
    page.on("response", (response) =>
      responses.push({
        url: response.url(),
        range: response.request().headers()["range"],
        status: response.status(),
        at: Date.now(),
      }),
    );
    page.on("pageerror", (error) => errors.push(error.message));
    await page.route((route) => {
      // Firefox keeps a media fragment (#t=3) in the address it asks for.
      const url = route.request().url().replace(/#.*$/, "");
      if (hold.includes(url)) return undefined; // never answered
      if (url.startsWith(origin)) return route.continue();
      if (url === DEMO_CLIP_URL) {
        if (clip === "unreachable") return route.abort("addressunreachable"); // offline
        return clip ? fulfilRange(route, clip, "video/webm") : undefined; // never answered
      }
      if (url.startsWith(`${ADDRESSES.YOUTUBE_EMBED_BASE}/embed/`)) {
        return route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><p>embed</p>" });
      }
      return route.abort("addressunreachable");
    });
    await page.goto(`${origin}/${query ? `?${query}` : ""}`);
    const result = {
      page,
      requests,
      responses,
      errors,
      // Every request that is neither the page, a skin image, the demo clip nor an allowed one.
      unexpected: () =>
        requests.filter(
          (url) =>
            !url.startsWith(`${origin}/?`) &&
            url !== `${origin}/` &&
            url !== `${origin}/favicon.ico` && // Firefox's own request
            !/^\/skins\/[a-z0-9_]+\.jpg$/.test(url.slice(origin.length)) &&
            url !== DEMO_CLIP_URL &&
            !url.startsWith("blob:") &&
            !url.startsWith("data:") && // Firefox's own media controls draw with a font of theirs

            !allow.some((allowed) => url.startsWith(allowed)),
        ),
    };
    opened.push(result);
    return result;
  }

  return {
    server,
    browser,
    origin,
    open,
    close: async () => {
      await browser.close();
      await server.stop();
      const stray = opened.flatMap((p) => p.unexpected());
      if (stray.length) throw new Error(`the page asked for addresses it does not name: ${stray.join(" ")}`);
      // The page's failures are silent: no script error, no unhandled rejection.
      const errors = opened.flatMap((p) => p.errors);
      if (errors.length) throw new Error(`the page threw: ${errors.join("; ")}`);
    },
  };
}

// Polls fn in the page until it returns a truthy value; bounded.
export async function until(page, fn, arg, timeout = 10000) {
  const handle = await page.waitForFunction(fn, arg, { timeout, polling: 50 });
  return handle.jsonValue();
}
