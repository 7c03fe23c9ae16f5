// --exit-with-page in the browser: the page holds the program's alive route
// while it is open; closing it ends the program with status 0; a program
// that has gone is said in the page; a later run's files join its list, and
// the first join of a burst plays the first of them.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { run, sleep, tempDir } from "../blackbox/harness.mjs";
import { CLIP, startPlayer, until } from "./player.mjs";

// The test hook's short waits, for every program this file starts: long
// enough (6 WAIT) for a loaded machine's browser to open the page's stream.
const WAIT = 1500;
process.env.TAMBOUR_TEST_ALIVE_MS = String(WAIT);

function ended(child, limit) {
  if (child.exitCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), limit);
    child.once("exit", (status) => {
      clearTimeout(timer);
      resolve(status);
    });
  });
}

describe("a page that keeps its program alive", () => {
  it("runs on while the page is open, and ends with status 0 once it is closed", async () => {
    const player = await startPlayer(["--exit-with-page"]);
    try {
      const token = /&alive=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
      const { page } = await player.open(`theme=github-dark&alive=${token}`, { allow: [`${player.origin}/media/${token}/alive`] });
      await sleep(7 * WAIT); // past the wait for a first page, and several of the page's
      assert.equal(player.server.child.exitCode, null, "the program runs while its page is open");
      await page.close();
      assert.equal(await ended(player.server.child, WAIT + 10000), 0);
    } finally {
      await player.close();
    }
  });

  it("says in the page that the player has stopped once the program is gone", async () => {
    const player = await startPlayer(["--exit-with-page"]);
    try {
      const token = /&alive=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
      const { page } = await player.open(`theme=github-dark&alive=${token}`, { allow: [`${player.origin}/media/${token}`] });
      await sleep(WAIT);
      await player.server.stop();
      await until(page, () => !!document.getElementById("stopped"), undefined, 15000);
      assert.equal(await page.textContent("#stopped"), "The player has stopped. Start it again to go on.");
    } finally {
      await player.close();
    }
  });
});

describe("a later run joins the page's player", () => {
  it("its files are added to the list and the first new one plays; of two joins at once, the second only adds", async () => {
    const dir = tempDir("joined");
    const files = ["a.webm", "b.webm", "c.webm", "d.webm"].map((name) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, CLIP);
      return file;
    });
    const player = await startPlayer(["--exit-with-page", "--", files[0]]);
    try {
      const token = /&media=([0-9a-f]{32})/.exec(player.server.banner)[1];
      const { page } = await player.open(`theme=github-dark&media=${token}&alive=${token}`, { allow: [`${player.origin}/media/${token}`] });
      await until(page, () => !v.paused && v.readyState >= 2, undefined, 15000);
      assert.equal(await page.evaluate(() => document.getElementById("playlist")), null);
      const join = (names) => run(["--no-open", "--exit-with-page", "--", ...names], { timeout: 20000 });
      assert.equal((await join([files[1]])).stdout, `added 1 files to the running player on port ${player.server.port}\n`);
      await until(page, () => document.querySelectorAll("#playlist li").length === 2, undefined, 15000);
      await until(page, (t) => v.src.endsWith(`/media/${t}/1`) && !v.paused, token, 15000);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#playlist li .name")].map((n) => n.textContent)), ["a.webm", "b.webm"]);
      // Two runs at once, as a file manager starts one for each file chosen,
      // after the first burst is over: the first to join plays, the other only adds.
      await sleep(2500);
      const both = await Promise.all([join([files[2]]), join([files[3]])]);
      assert.deepEqual(both.map((r) => r.status), [0, 0]);
      await until(page, () => document.querySelectorAll("#playlist li").length === 4, undefined, 15000);
      await until(page, (t) => v.src.endsWith(`/media/${t}/2`) && !v.paused, token, 15000);
      await sleep(500);
      assert.ok(await page.evaluate((t) => v.src.endsWith(`/media/${t}/2`), token), "a join within 2 s of the last only adds");
    } finally {
      await player.close();
    }
  });
});
