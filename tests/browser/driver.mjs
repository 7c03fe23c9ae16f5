// The browsers the page is tested in, behind one small interface of our own:
// Chromium through playwright-core, Firefox ESR through puppeteer-core (over
// WebDriver BiDi, with no driver of its own). TAMBOUR_BROWSER names the one a
// run uses (chromium, the default, or firefox).
//
// A browser: newPage({ width, height }) gives a page; close().
// A page has the methods the tests use, with Playwright's meaning: goto,
// reload, close, evaluate(fn, arg), waitForFunction(fn, arg, { timeout, polling }),
// click, fill, press, selectOption, setInputFiles, textContent,
// locator(selector).fill / .nth(i).fill, screenshot, addInitScript,
// waitForTimeout, on("request" | "response" | "pageerror"), and
// route(handler), whose handler gets every request of the page and its frames
// as a route: request().url(), request().headers(), continue(), fulfill({
// status, contentType, body, headers }), abort().
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { launchBrowser } from "../../tools/capture/browser.mjs";

export const BROWSER = process.env.TAMBOUR_BROWSER || "chromium";
if (!["chromium", "firefox"].includes(BROWSER)) throw new Error(`TAMBOUR_BROWSER=${BROWSER}: chromium or firefox`);

// A test's option that runs it in the named browser only, saying why not in
// the other: it("…", onlyIn("chromium", "why"), async () => …).
export function onlyIn(name, reason) {
  return { skip: BROWSER !== name && `not in ${BROWSER}: ${reason}` };
}

export async function launch() {
  return BROWSER === "firefox" ? launchFirefox() : launchChromium();
}

async function launchChromium() {
  const browser = await launchBrowser();
  return {
    async newPage({ width, height }) {
      const context = await browser.newContext({ viewport: { width, height } });
      const page = await context.newPage();
      const route = page.route.bind(page);
      return Object.assign(page, { route: (handler) => route("**/*", handler) });
    },
    close: () => browser.close(),
  };
}

// How long an intercepted request may wait for the test's answer before it is
// given up (Firefox holds the page's request until it is answered).
const ROUTE_LIMIT_MS = 30000;

// Firefox's own traffic (updates, telemetry, safe browsing, captive portal
// checks, …) is not the page's; with no network here it is turned off.
const QUIET_FIREFOX = {
  "app.update.enabled": false,
  "app.normandy.enabled": false,
  "browser.safebrowsing.malware.enabled": false,
  "browser.safebrowsing.phishing.enabled": false,
  "browser.safebrowsing.downloads.enabled": false,
  "browser.safebrowsing.provider.mozilla.updateURL": "",
  "browser.search.update": false,
  "browser.newtabpage.enabled": false,
  "browser.ping-centre.telemetry": false,
  "datareporting.healthreport.uploadEnabled": false,
  "datareporting.policy.dataSubmissionEnabled": false,
  "toolkit.telemetry.enabled": false,
  "extensions.update.enabled": false,
  "extensions.getAddons.cache.enabled": false,
  "network.captive-portal-service.enabled": false,
  "network.connectivity-service.enabled": false,
  "network.dns.disablePrefetch": true,
  "network.prefetch-next": false,
  "media.autoplay.default": 0, // muted autoplay, as Chromium allows it
  // Pages of a test file are open side by side: none is a background tab
  // whose media waits to start or whose timers are slowed to a second.
  "media.block-autoplay-until-in-foreground": false,
  "dom.min_background_timeout_value": 4,
  // Only the focused window may enter fullscreen, and raising another one
  // would end it: pages side by side each take the focus for their clicks.
  "full-screen-api.exit-on.windowRaise": false,
  "full-screen-api.exit-on.windowOpen": false,
  "media.gmp-manager.updateEnabled": false,
  // A media cache of 32 MB instead of 512: the large clip of the media tests
  // (75 MB) is then, as a film would be with the default, too large to keep
  // whole, so the browser reads it by ranges as it seeks and stops reading
  // while paused.
  "media.cache_size": 32768,
  "security.OCSP.enabled": 0,
};

function firefoxPath() {
  if (process.env.FIREFOX) return process.env.FIREFOX;
  for (const name of ["firefox-esr", "firefox"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  throw new Error("no firefox-esr on PATH; set FIREFOX to its path");
}

async function launchFirefox() {
  const { default: puppeteer } = await import("puppeteer-core");
  const browser = await puppeteer.launch({
    browser: "firefox",
    executablePath: firefoxPath(),
    headless: true,
    extraPrefsFirefox: QUIET_FIREFOX,
  });
  return {
    async newPage({ width, height }) {
      const context = await browser.createBrowserContext();
      const page = await oneAtATime(() => context.newPage({ type: "window" }));
      await page.setViewport({ width, height });
      return firefoxPage(page);
    },
    close: () => browser.close(),
  };
}

// What moves the focus between windows happens one at a time: a new page's
// window takes the focus, and a click first brings its own window to the
// front, as a user's click does, since a request such as fullscreen is
// granted to the focused window only.
let focusing = Promise.resolve();
function oneAtATime(act) {
  const done = focusing.then(act);
  focusing = done.catch(() => {});
  return done;
}
const focusedClick = (page, selector) =>
  oneAtATime(async () => {
    await page.bringToFront();
    await page.click(selector);
  });

// A puppeteer page with the methods of the interface above.
function firefoxPage(page) {
  const files = fs.mkdtempSync(path.join(os.tmpdir(), "tambour-upload-"));
  // Fills the index-th element the selector matches, as typing would: focus,
  // the value, then its input and change events.
  const fillAt = (selector, index, value) =>
    page.$$eval(
      selector,
      (elements, [i, text]) => {
        const element = elements[i];
        element.focus();
        element.value = text;
        element.dispatchEvent(new Event("input", { bubbles: true }));
        element.dispatchEvent(new Event("change", { bubbles: true }));
      },
      [index, value],
    );
  const locator = (selector, index = 0) => ({
    nth: (i) => locator(selector, i),
    fill: (value) => fillAt(selector, index, value),
  });
  return {
    // Firefox holds the load event until the video has its first frame (a
    // media element delays it while it loads), and a test may never answer
    // the video: the page is there once its document is.
    goto: (url) => page.goto(url, { waitUntil: "domcontentloaded" }),
    close: () => page.close(),
    reload: () => page.reload({ waitUntil: "domcontentloaded" }),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitForFunction: (fn, arg, { timeout, polling } = {}) => page.waitForFunction(fn, { timeout, polling }, arg),
    click: (selector) => focusedClick(page, selector),
    fill: (selector, value) => fillAt(selector, 0, value),
    // Keys go to the focused window only: as a click, a key first brings its
    // page's window to the front (pages side by side each take the focus in turn).
    press: (selector, key) =>
      oneAtATime(async () => {
        await page.bringToFront();
        await page.focus(selector);
        await page.keyboard.press(key);
      }),
    selectOption: (selector, value) => page.select(selector, value),
    setInputFiles: async (selector, given) => {
      const input = await page.$(selector);
      const list = Array.isArray(given) ? given : [given];
      const paths = list.map(({ name, buffer }) => {
        const file = path.join(files, name);
        fs.writeFileSync(file, buffer);
        return file;
      });
      if (paths.length) return input.uploadFile(...paths);
      // No files: the input is emptied, as a user who cancels the picker leaves it.
      return input.evaluate((element) => {
        element.value = "";
        element.dispatchEvent(new Event("change", { bubbles: true }));
      });
    },
    textContent: (selector) => page.$eval(selector, (element) => element.textContent),
    locator,
    screenshot: async () => Buffer.from(await page.screenshot()),
    addInitScript: (fn) => page.evaluateOnNewDocument(fn),
    waitForTimeout: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    on: (event, handler) => page.on(event, handler),
    route: async (handler) => {
      await page.setRequestInterception(true);
      page.on("request", (request) => {
        let answered = false;
        const once = (act) => (...args) => {
          if (answered) return undefined;
          answered = true;
          clearTimeout(fallback);
          return act(...args).catch(() => {}); // the page may have gone meanwhile
        };
        const route = {
          request: () => ({ url: () => request.url(), headers: () => request.headers() }),
          continue: once(() => request.continue()),
          abort: once(() => request.abort("addressunreachable")),
          fulfill: once(({ status, contentType, body, headers = {} }) =>
            request.respond({ status, contentType, body, headers }),
          ),
        };
        // A handler that leaves a request unanswered holds it for the test's
        // life, but never longer than the limit.
        const fallback = setTimeout(route.abort, ROUTE_LIMIT_MS);
        fallback.unref();
        handler(route);
      });
    },
  };
}
