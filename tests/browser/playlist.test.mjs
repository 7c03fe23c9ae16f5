// Several files in one page: the list the page asks /media/TOKEN/list for,
// played in order by itself, a broken file marked and skipped in the
// direction of travel, next and previous; one file as before; and file names
// shown as text, never as markup.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { tempDir } from "../blackbox/harness.mjs";
import { PAGES, startPlayer, until } from "./player.mjs";

// A clip of a second, made here (the broken one is random bytes).
function makeClip(file) {
  execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15:duration=1",
    "-c:v", "libvpx", "-b:v", "200k", file], { timeout: 60000 });
}

async function openList(player) {
  const token = /&media=([0-9a-f]{32})\n/.exec(player.server.banner)[1];
  const opened = await player.open(`theme=github-dark&media=${token}`, { allow: [`${player.origin}/media/${token}`] });
  return { ...opened, token };
}

// What the page shows of its list: each entry's text, which is current, which are marked.
const listState = () => ({
  names: [...document.querySelectorAll("#playlist li .name")].map((name) => name.textContent),
  current: [...document.querySelectorAll("#playlist li")].findIndex((li) => li.getAttribute("aria-current") === "true"),
  problems: [...document.querySelectorAll("#playlist li")].map((li) => li.dataset.problem ?? null),
  label: document.querySelector("#stage .playing").textContent,
  srcname: document.getElementById("srcname").textContent,
  loop: v.loop,
});

describe("a list of seven: two broken, then two gone", { concurrency: PAGES }, () => {
  // Two that fail in the browser (random bytes), then two that no longer
  // open (removed after the start, so the list says why): each pair skipped
  // whole, both ways.
  const NAMES = ["1 first.webm", "2 broken.webm", "3 broken.webm", "4 gone.webm", "5 gone.webm", "6 second.webm", "10 last.webm"];
  const PLAYABLE = [0, 5, 6];
  let player;
  before(async () => {
    const dir = tempDir("playlist");
    for (const name of NAMES) {
      const file = path.join(dir, name);
      if (name.includes("broken")) fs.writeFileSync(file, Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919 + 13 + name.length) % 256)));
      else makeClip(file);
    }
    player = await startPlayer(["--", dir]);
    for (const name of NAMES.filter((n) => n.includes("gone"))) fs.rmSync(path.join(dir, name));
  });
  after(() => player?.close());

  it("plays every entry in order by itself, marks the broken and the gone and skips them, and stops after the last", async () => {
    const { page, token } = await openList(player);
    await until(page, () => document.querySelectorAll("#playlist li").length === 7);
    let state = await page.evaluate(listState);
    assert.deepEqual(state.names, NAMES);
    assert.equal(state.loop, false);
    // Each entry in turn: the first, then past the four, then the rest.
    for (const i of PLAYABLE) {
      await until(page, (i) => document.querySelector("#playlist li[aria-current=true]") === document.querySelectorAll("#playlist li")[i] && v.currentTime > 0.2, i, 20000);
      state = await page.evaluate(listState);
      assert.equal(state.label, `▶ PLAYING ${NAMES[i]}`);
      assert.equal(state.srcname, NAMES[i]);
      assert.equal(await page.evaluate(() => v.src), `${player.origin}/media/${token}${i === 0 ? "" : `/${i}`}`);
    }
    await until(page, () => v.ended, undefined, 20000);
    state = await page.evaluate(listState);
    assert.equal(state.current, 6, "the last stays current");
    assert.ok(state.problems[1] && state.problems[2], "the broken ones are marked with a reason");
    assert.deepEqual([state.problems[3], state.problems[4]], ["no such file", "no such file"], "the list's own reason, without trying them");
    assert.deepEqual(PLAYABLE.map((i) => state.problems[i]), [null, null, null]);
  });

  it("next and previous, skipping the four both ways; a click on an entry plays it", async () => {
    const { page } = await openList(player);
    await until(page, () => document.querySelectorAll("#playlist li").length === 7 && !!document.getElementById("next"));
    // The buttons stand after the fullscreen button.
    assert.deepEqual(await page.evaluate(() => [fs.nextElementSibling.id, fs.nextElementSibling.nextElementSibling.id]), ["prev", "next"]);
    const currentIs = (i) => until(page, (i) => document.querySelectorAll("#playlist li")[i].getAttribute("aria-current") === "true" && !v.paused, i, 20000);
    await currentIs(0);
    await page.click("#next");
    await currentIs(5); // past the broken and the gone
    await page.click("#prev");
    await currentIs(0); // and back past them
    await page.click("#playlist li:nth-child(7)");
    await currentIs(6);
    await page.click("#prev");
    await currentIs(5);
    const problems = await page.evaluate(() => [...document.querySelectorAll("#playlist li")].map((li) => li.dataset.problem ?? null));
    assert.deepEqual([problems[3], problems[4]], ["no such file", "no such file"]);
  });
});

describe("one file, and names that are markup", { concurrency: PAGES }, () => {
  const HOSTILE = "<img src=x onerror=alert(1)>.webm";
  let one;
  let two;
  before(async () => {
    const dir = tempDir("hostile");
    makeClip(path.join(dir, HOSTILE));
    fs.copyFileSync(path.join(dir, HOSTILE), path.join(dir, "zz other.webm"));
    one = await startPlayer(["--media", path.join(dir, HOSTILE)]);
    two = await startPlayer(["--", dir]);
  });
  after(async () => {
    await one?.close();
    await two?.close();
  });

  it("with one entry there is no list, the video still loops, and the name shows as text", async () => {
    const { page } = await openList(one);
    await until(page, () => document.getElementById("srcname").textContent.endsWith(".webm"));
    const state = await page.evaluate(listState);
    assert.deepEqual([state.names, state.loop, state.srcname, state.label], [[], true, HOSTILE, `▶ PLAYING ${HOSTILE}`]);
    assert.equal(await page.evaluate(() => [!!document.getElementById("prev"), !!document.getElementById("next"), document.querySelectorAll("img").length].join()), "false,false,0");
  });

  it("in a list the name shows as text too", async () => {
    const { page } = await openList(two);
    await until(page, () => document.querySelectorAll("#playlist li").length === 2);
    const state = await page.evaluate(listState);
    assert.deepEqual(state.names, [HOSTILE, "zz other.webm"]);
    assert.equal(await page.evaluate(() => document.querySelectorAll("img").length), 0);
  });
});
