// The platform layer's answers to system calls that refuse, as some systems
// and file systems do: a shim (refusing_calls.c), built here and preloaded
// into a release build (a build with sanitizers takes no preloaded library
// before its own), makes sendfile fail with a chosen errno, or the spawn
// unable to close inherited descriptors.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

import { WINDOWS, answer, get, startServer, tempDir, withStandInBrowser } from "./harness.mjs";

const RELEASE = process.env.TAMBOUR_RELEASE_BINARY;
const skip = WINDOWS ? "the shim is for Linux's C library" : !RELEASE || !fs.existsSync(RELEASE) ? "no release build named" : false;

let shim;
before(() => {
  if (skip) return;
  shim = path.join(tempDir("shim"), "refusing_calls.so");
  const source = fileURLToPath(new URL("refusing_calls.c", import.meta.url));
  execFileSync("cc", ["-shared", "-fPIC", "-o", shim, source, "-ldl"]);
});

const bytesOf = (length) => Buffer.from(Array.from({ length }, (_, i) => (i * 31 + 7) % 256));
const MEDIA = bytesOf(300000);

describe("sendfile refused", { concurrency: true, skip }, () => {
  const dir = tempDir("refused");
  const file = path.join(dir, "clip.webm");
  fs.writeFileSync(file, MEDIA);

  // [errno, whether the program reads and sends instead]: the file system
  // cannot hand its pages to a socket (EINVAL, EOPNOTSUPP) or the system has
  // no such call (ENOSYS); any other failure ends the answer, which shows that
  // the shim is in place.
  const ERRNOS = [
    ["EINVAL", true],
    ["ENOSYS", true],
    ["EOPNOTSUPP", true],
    ["EIO", false],
  ];
  for (const [errno, fallsBack] of ERRNOS) {
    it(`with ${errno}: ${fallsBack ? "every answer whole, by reading and sending" : "the answer ends after its header"}`, async () => {
      const env = { LD_PRELOAD: shim, TAMBOUR_REFUSE_SENDFILE: errno };
      const server = await startServer(["--no-open", "--media", file], { binary: RELEASE, env });
      try {
        const token = /&media=([0-9a-f]{32})\n/.exec(server.banner)[1];
        const host = `Host: 127.0.0.1:${server.port}\r\n`;
        for (const kind of ["page", "capture"]) {
          const { bytes } = await server.exchange([get(kind === "page" ? "/" : "/screenshot.png")]);
          const whole = answer(kind);
          if (fallsBack) assert.ok(bytes.equals(whole), `${kind}: ${bytes.length} of ${whole.length} bytes`);
          else assert.ok(bytes.length < whole.length && whole.subarray(0, bytes.length).equals(bytes), `${kind}: ${bytes.length} bytes`);
        }
        const { bytes } = await server.exchange([`GET /media/${token} HTTP/1.1\r\n${host}Range: bytes=1000-\r\n\r\n`]);
        const body = bytes.subarray(bytes.indexOf("\r\n\r\n") + 4);
        assert.match(bytes.toString("latin1"), /^HTTP\/1\.1 206 Partial Content\r\n/);
        if (fallsBack) assert.ok(body.equals(MEDIA.subarray(1000)), `media: ${body.length} bytes`);
        else assert.equal(body.length, 0);
      } finally {
        await server.stop();
      }
    });
  }
});

describe("a spawn that cannot close what the program inherited", { skip }, () => {
  // As the launch test's browser, with the C library's own closing refused:
  // the program marks what it inherited close-on-exec itself.
  it("the browser still holds only its three streams", () =>
    withStandInBrowser({ binary: RELEASE, env: { LD_PRELOAD: shim, TAMBOUR_REFUSE_CLOSEFROM: "1" } }, async (_server, browser) => {
      const held = fs.readdirSync(`/proc/${browser}/fd`).map((fd) => fs.readlinkSync(`/proc/${browser}/fd/${fd}`));
      assert.deepEqual(held, ["/dev/null", "/dev/null", "/dev/null"]);
    }));
});
