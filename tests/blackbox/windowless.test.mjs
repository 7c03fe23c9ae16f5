// The windowless Windows program (under wine): it always ends with its
// page, writes nothing where a console would show it, and tells in a
// message box (read here by its test hook, TAMBOUR_MESSAGE_LOG) why it could
// not start, and that no page came.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { describe, it } from "node:test";

import { SLOW, WINDOWS, run, tempDir } from "./harness.mjs";

const BINARY = process.env.TAMBOUR_WINDOWLESS_BINARY;

describe("the windowless program", { skip: !(WINDOWS && BINARY) && "the Windows build under wine only" }, () => {
  const messages = () => {
    const dir = tempDir("messages");
    const log = path.join(dir, "messages.log");
    return { log, env: { TAMBOUR_MESSAGE_LOG: `Z:${log.replaceAll("/", "\\")}` }, said: () => (fs.existsSync(log) ? fs.readFileSync(log, "utf8") : "") };
  };

  // [arguments, status, the box's line]
  const FAILURES = [
    [["--bogus"], 2, "unknown option --bogus\n"],
    [["--port", "70000"], 2, "invalid port 70000\n"],
  ];
  for (const [args, status, line] of FAILURES) {
    it(`${args.join(" ")}: status ${status}, its line in the box and nowhere else`, async () => {
      const box = messages();
      const result = await run(args, { binary: BINARY, env: box.env, timeout: 30000 });
      assert.deepEqual(result, { status, stdout: "", stderr: "" });
      assert.equal(box.said(), line);
    });
  }

  it("a port taken: the system's words in the box", async () => {
    const taken = net.createServer();
    await new Promise((resolve) => taken.listen(0, "127.0.0.1", resolve));
    try {
      const box = messages();
      const result = await run(["--no-open", "--port", String(taken.address().port)], { binary: BINARY, env: box.env, timeout: 30000 });
      assert.equal(result.status, 1);
      assert.equal(box.said(), "bind/listen: Winsock error 10048\n");
    } finally {
      taken.close();
    }
  });

  it("ends with its page as --exit-with-page does: no page coming is said in the box, status 0", async () => {
    const box = messages();
    const wait = 400 * SLOW;
    const result = await run(["--no-open", "--port", "0"], { binary: BINARY, env: { ...box.env, TAMBOUR_TEST_ALIVE_MS: String(wait) }, timeout: 60000 });
    assert.equal(result.status, 0);
    assert.match(result.stdout, /&alive=[0-9a-f]{32}\r?\n/, "the banner, where a parent reads it, names the alive route");
    assert.equal(result.stderr, "");
    assert.equal(box.said(), "no page connected; ending\n");
  });
});
