// --exit-with-page in the browser: the page holds the program's alive route
// while it is open; closing it ends the program with status 0; a program
// that has gone is said in the page.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { sleep } from "../blackbox/harness.mjs";
import { startPlayer, until } from "./player.mjs";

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
