// Headless Chromium for the capture tool and the browser tests: where to find
// it, how to start it on a machine without network, and how to answer a media
// request from local bytes.
import { execFileSync } from "node:child_process";
import { chromium } from "playwright-core";

// The chromium named by CHROMIUM, or the first one on PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  throw new Error("no chromium on PATH; set CHROMIUM to its path");
}

// Without the background-networking flags Chromium keeps reaching for outside
// hosts that a closed network refuses.
export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// Answers a request from bytes, honouring a Range header as a media element sends it.
export function fulfilRange(route, bytes, type) {
  const range = /bytes=(\d*)-(\d*)/.exec(route.request().headers()["range"] || "");
  if (!range) {
    return route.fulfill({ status: 200, contentType: type, body: bytes, headers: { "Accept-Ranges": "bytes" } });
  }
  const start = range[1] ? Number(range[1]) : 0;
  const end = range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
  return route.fulfill({
    status: 206,
    contentType: type,
    body: bytes.subarray(start, end + 1),
    headers: { "Accept-Ranges": "bytes", "Content-Range": `bytes ${start}-${end}/${bytes.length}` },
  });
}
