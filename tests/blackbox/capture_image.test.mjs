// The capture that ships: the same bytes from the export and from the server,
// and a plain PNG of the layout the page has at 1440 pixels.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { describe, it } from "node:test";

import { CAPTURE, answer, exchange, get, run, startServer, tempDir } from "./harness.mjs";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The chunks of a PNG: [{ type, data, crcValid }].
function chunks(png) {
  assert.ok(png.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), "signature");
  const list = [];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const body = png.subarray(at + 4, at + 8 + length);
    list.push({ type: body.subarray(0, 4).toString("latin1"), data: body.subarray(4), crcValid: crc32(body) === png.readUInt32BE(at + 8 + length) });
    at += 12 + length;
  }
  return list;
}

describe("the embedded capture", () => {
  it("is exported and served as the same bytes", async () => {
    const cwd = tempDir("capture");
    const result = await run(["--screenshot", "capture.png"], { cwd });
    assert.equal(result.status, 0);
    const exported = fs.readFileSync(path.join(cwd, "capture.png"));
    const server = await startServer(["--no-open"]);
    try {
      const { bytes } = await exchange(server.port, [get("/screenshot.png")]);
      assert.ok(bytes.equals(answer("capture")));
      assert.ok(exported.equals(CAPTURE));
    } finally {
      await server.stop();
    }
  });

  it("is a plain 8-bit RGB PNG 1440 wide: IHDR, IDAT, IEND only, valid CRCs and scanlines", () => {
    const list = chunks(CAPTURE);
    const types = list.map((c) => c.type).join(" ");
    assert.match(types, /^IHDR( IDAT)+ IEND$/);
    assert.ok(list.every((c) => c.crcValid), "every CRC is valid");
    const ihdr = list[0].data;
    const [width, height] = [ihdr.readUInt32BE(0), ihdr.readUInt32BE(4)];
    assert.deepEqual([width, ...ihdr.subarray(8)], [1440, 8, 2, 0, 0, 0]);
    const pixels = zlib.inflateSync(Buffer.concat(list.filter((c) => c.type === "IDAT").map((c) => c.data)));
    const stride = 1 + width * 3;
    assert.equal(pixels.length, height * stride);
    for (let row = 0; row < height; row++) assert.ok(pixels[row * stride] <= 4, `filter byte of row ${row}`);
    assert.equal(list[list.length - 1].data.length, 0);
  });
});
