// The frame that wraps the page: body's one child, the order kept, the video
// playing on across the wrap, and the frame's look under every theme.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { PAGES, startPlayer, until } from "./player.mjs";

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

describe("player frame", { concurrency: PAGES }, () => {
  it("body holds only the frame, and the frame holds body's former children in order", async () => {
    const { page } = await player.open();
    const nodes = await page.evaluate(() => ({
      body: [...document.body.childNodes].map((n) => n.nodeName + (n.id ? `#${n.id}` : "")),
      frame: [...playerframe.childNodes].map((n) => (n.nodeType === 8 ? `<!--${n.data}-->` : n.nodeName + (n.id ? `#${n.id}` : ""))),
      attributes: [...playerframe.attributes].map((a) => a.name),
    }));
    assert.deepEqual(nodes.body, ["DIV#playerframe"]);
    assert.deepEqual(nodes.frame, [
      "HEADER", "#text", "MAIN", "#text", "DIV", "#text", "SCRIPT",
      "<!--SKIN-->", "SECTION#skinpicker", "<!--/SKIN-->",
      "<!--EQUNIQUE-->", "SECTION#equnique", "SCRIPT", "<!--/EQUNIQUE-->", "SCRIPT#framewrap",
    ]);
    assert.deepEqual(nodes.attributes, ["id", "style"]);
  });

  it("the video keeps playing across the wrap and the clock keeps running", async () => {
    // Count pause events from before the first script runs.
    const { page } = await player.open();
    await page.addInitScript(() => {
      window.pauses = 0;
      document.addEventListener("pause", () => window.pauses++, true);
    });
    await page.reload();
    await until(page, () => !v.paused && v.currentTime > 3.2);
    const t1 = await page.textContent("#playclock");
    await until(page, (t) => playclock.textContent !== t, t1, 3000);
    assert.equal(await page.evaluate(() => window.pauses), 0);
    assert.equal(await page.evaluate(() => v.isConnected && playerframe.contains(v)), true);
  });

  it("the frame carries the default skin and the fixed look under a light theme", async () => {
    const { page } = await player.open("theme=github-light");
    const look = await page.evaluate(() => {
      const s = (e) => getComputedStyle(e);
      const f = s(playerframe);
      return {
        image: playerframe.style.backgroundImage,
        size: playerframe.style.backgroundSize,
        frame: [f.maxWidth, f.borderTopLeftRadius, f.overflow, f.backgroundPosition, f.outlineWidth, f.outlineColor],
        body: [s(document.body).backgroundColor, s(document.body).padding],
        header: s(document.querySelector("header")).backgroundColor,
        main: s(document.querySelector("main")).backgroundColor,
        width: playerframe.getBoundingClientRect().width,
        // Centred in the room the window leaves beside its scroll bar, if it shows one.
        left: playerframe.getBoundingClientRect().left - (document.documentElement.clientWidth - 1440) / 2,
      };
    });
    assert.deepEqual(look, {
      image: 'url("../skins/clay_roof_tiles.jpg")',
      size: "cover",
      frame: ["1380px", "20px", "hidden", "50% 50%", "3px", "rgba(0, 0, 0, 0.533)"],
      body: ["rgb(16, 16, 20)", "22px"],
      header: "rgba(22, 27, 34, 0.85)",
      main: "rgba(0, 0, 0, 0)",
      width: 1380,
      left: 30,
    });
  });

  it("in a narrow window the frame spans the width inside the body's padding", async () => {
    const { page } = await player.open("", { width: 800 });
    const box = await page.evaluate(() => ({
      ...playerframe.getBoundingClientRect().toJSON(),
      room: document.documentElement.clientWidth, // 800, less a scroll bar where one shows
    }));
    assert.deepEqual([box.left, box.width, box.top], [22, box.room - 44, 22]);
  });
});
