// The control bar, address loading with the YouTube pattern, and the item panel.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { PAGES, ADDRESSES, CLIP, CLIP_DURATION, startPlayer, until } from "./player.mjs";

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

// Opens the player and waits until the demo clip plays.
async function playing(query, options) {
  const opened = await player.open(query, options);
  await until(opened.page, () => !v.paused && v.readyState >= 2);
  return opened;
}

const ID = "dQw4w9WgXcQ";
const EMBED = `${ADDRESSES.YOUTUBE_EMBED_BASE}/embed/${ID}?autoplay=1&mute=1`;

describe("control bar", { concurrency: PAGES }, () => {
  it("Play/Pause pauses and plays; its label never changes", async () => {
    const { page } = await playing();
    await page.click("#play");
    assert.equal(await page.evaluate(() => v.paused), true);
    await page.click("#play");
    await until(page, () => !v.paused);
    assert.equal(await page.textContent("#play"), "▶ Play/Pause");
  });

  // [start position, button, position afterwards]
  for (const [start, button, end] of [[4, "#back", 0], [3.5, "#back", 0], [1, "#fwd", CLIP_DURATION], [0.5, "#fwd", CLIP_DURATION]]) {
    it(`${button} from ${start} s goes to ${end} s`, async () => {
      const { page } = await playing();
      await page.evaluate((t) => { v.pause(); v.currentTime = t; }, start);
      await page.click(button);
      await until(page, () => !v.seeking);
      const position = await page.evaluate(() => v.currentTime);
      assert.ok(Math.abs(position - end) < 0.05, `at ${position}`);
    });
  }

  it("the volume slider sets the volume but never unmutes", async () => {
    const { page } = await playing();
    await page.locator("#vol").fill("0.3");
    assert.deepEqual(await page.evaluate(() => [v.volume, v.muted]), [0.3, true]);
  });

  it("the speed select sets the rate; a new source resets the rate but not the select", async () => {
    const { page } = await playing();
    for (const [choice, rate] of [[".25", 0.25], ["2", 2], ["1.5", 1.5], [".5", 0.5], ["2", 2]]) {
      await page.selectOption("#speed", choice);
      assert.equal(await page.evaluate(() => v.playbackRate), rate);
    }
    await page.setInputFiles("#file", { name: "mine.webm", mimeType: "video/webm", buffer: CLIP });
    await until(page, () => v.src.startsWith("blob:") && !v.paused);
    assert.deepEqual(await page.evaluate(() => [v.playbackRate, speed.value]), [1, "2"]);
  });

  it("Fullscreen shows the stage fullscreen", async () => {
    const { page } = await playing();
    await page.click("#fs");
    assert.equal(await until(page, () => document.fullscreenElement && document.fullscreenElement.id), "stage");
  });

  it("a local file plays in the video; the overlay and the now-playing line stay", async () => {
    const { page, unexpected } = await playing();
    await page.setInputFiles("#file", { name: "mine.webm", mimeType: "video/webm", buffer: CLIP });
    await until(page, () => v.src.startsWith("blob:") && !v.paused && v.readyState >= 2);
    const texts = await page.evaluate(() => [document.querySelector(".playing").textContent, srcname.textContent]);
    assert.deepEqual(texts, ["▶ PLAYING demo video", "MDN Flower CC0"]);
    assert.deepEqual(unexpected(), []);
  });

  it("clearing the file picker changes nothing and throws nothing", async () => {
    const { page, errors } = await playing();
    await page.setInputFiles("#file", { name: "mine.webm", mimeType: "video/webm", buffer: CLIP });
    const source = await until(page, () => v.src.startsWith("blob:") && v.src);
    await page.setInputFiles("#file", []);
    await page.waitForTimeout(100);
    assert.equal(await page.evaluate(() => v.src), source);
    assert.deepEqual(errors, []);
  });
});

describe("address loading", { concurrency: PAGES }, () => {
  // [text typed, the embed src, or the media address the video gets, or null for nothing]
  const CASES = [
    [`https://www.youtube.com/watch?v=${ID}`, { embed: EMBED }],
    [`https://www.youtube.com/watch?v=${ID}&t=42s&list=x`, { embed: EMBED }],
    [`https://youtu.be/${ID}?si=abc`, { embed: EMBED }],
    [`https://www.youtube.com/embed/${ID}/more`, { embed: EMBED }],
    [`youtuXbe/${ID}`, { embed: EMBED }],
    [`  https://youtu.be/${ID}  `, { embed: EMBED }],
    [`https://media.example/clip.mp4?v=${ID}`, { embed: EMBED }],
    [`https://www.youtube.com/watch?v=short&v=${ID}`, { embed: EMBED }],
    ["https://www.youtube.com/watch?v=tooShort12", { media: "https://www.youtube.com/watch?v=tooShort12" }],
    ["https://YOUTU.BE/dQw4w9WgXcQ", { media: "https://youtu.be/dQw4w9WgXcQ" }],
    ["  https://media.example/other.webm\t", { media: "https://media.example/other.webm" }],
    ["", null],
    ["    ", null],
  ];
  for (const [text, expected] of CASES) {
    it(`${JSON.stringify(text)}: ${expected ? Object.keys(expected)[0] : "nothing"}`, async () => {
      const allow = expected?.embed ? [ADDRESSES.YOUTUBE_EMBED_BASE] : expected ? [expected.media] : [];
      const { page, unexpected } = await playing("", { allow });
      const before = await page.evaluate(() => v.src);
      await page.fill("#url", text);
      await page.click("#load");
      await page.waitForTimeout(100);
      const state = await page.evaluate(() => ({
        stage: [...stage.children].map((e) => e.tagName),
        frame: stage.querySelector("iframe") &&
          [...stage.querySelector("iframe").attributes].map((a) => `${a.name}=${a.value}`).sort(),
        src: v.src,
        field: url.value,
        note: document.getElementById("note").textContent,
      }));
      assert.equal(state.field, text, "the field keeps its text");
      assert.match(state.note, /^Load a local file/, "the note line is untouched");
      if (expected?.embed) {
        assert.deepEqual(state.stage, ["IFRAME"]);
        assert.deepEqual(state.frame, ["allowfullscreen=", "height=560", `src=${expected.embed}`, "width=100%"]);
        assert.deepEqual(unexpected(), []);
      } else {
        assert.deepEqual(state.stage, ["VIDEO", "DIV"]);
        assert.equal(state.src, expected ? expected.media : before);
        assert.deepEqual(unexpected(), []);
      }
    });
  }

  it("Enter in the address field does nothing", async () => {
    const { page } = await playing();
    const before = await page.evaluate(() => v.src);
    await page.fill("#url", `https://youtu.be/${ID}`);
    await page.press("#url", "Enter");
    await page.waitForTimeout(100);
    assert.deepEqual(await page.evaluate(() => [v.src, stage.children.length]), [before, 2]);
  });

  it("after an embed, Play/Pause drives the detached video and Fullscreen shows the embed", async () => {
    const { page } = await playing("", { allow: [ADDRESSES.YOUTUBE_EMBED_BASE] });
    await page.fill("#url", `https://youtu.be/${ID}`);
    await page.click("#load");
    await until(page, () => v.paused && !v.isConnected);
    assert.equal(await until(page, () => playclock.textContent.endsWith("PAUSED") && playclock.textContent), await page.textContent("#playclock"));
    await page.click("#play");
    await until(page, () => !v.paused);
    await page.click("#fs");
    assert.equal(await until(page, () => document.fullscreenElement?.firstElementChild?.tagName), "IFRAME");
    // A second YouTube address replaces the frame.
    await page.evaluate(() => document.exitFullscreen());
    await page.fill("#url", "https://www.youtube.com/embed/abcdefghijk");
    await page.click("#load");
    assert.deepEqual(await page.evaluate(() => [...stage.children].map((e) => e.src)), [
      `${ADDRESSES.YOUTUBE_EMBED_BASE}/embed/abcdefghijk?autoplay=1&mute=1`,
    ]);
  });
});

describe("item panel", { concurrency: PAGES }, () => {
  it("each click writes its note; Pattern board writes the A-B note", async () => {
    const { page } = await playing();
    const notes = [];
    for (const index of [0, 1, 2, 3, 4, 0, 0]) {
      await page.click(`#panel .item:nth-of-type(${index + 1})`);
      notes.push(await page.textContent("#note"));
    }
    assert.deepEqual(notes, [
      "Hoop cams — active", "Stitch trace — active", "A-B loop active", "Thread log — active",
      "Piece queue — active", "Hoop cams — active", "Hoop cams — active",
    ]);
    assert.equal(await page.evaluate(() => v.paused), false, "no item touches playback");
  });

  it("Pattern board's own note replaces the general one within the same click", async () => {
    const { page } = await playing();
    const seen = await page.evaluate(() => {
      const texts = [];
      new MutationObserver((records) =>
        records.forEach((r) => r.addedNodes.forEach((n) => texts.push(n.data))),
      ).observe(document.getElementById("note"), { childList: true });
      items[2].click();
      return new Promise((resolve) => setTimeout(() => resolve(texts), 50));
    });
    assert.deepEqual(seen, ["Pattern board — active", "A-B loop active"]);
  });

  it("Thread log dims the video to 0.2 and restores it 650 ms after the click", async () => {
    const { page } = await playing();
    const steps = await page.evaluate(async () => {
      const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
      const look = () => [v.style.transition, v.style.opacity];
      items[3].click();
      const right = look();
      await wait(450);
      const before = look();
      await wait(500);
      return [right, before, look()];
    });
    assert.deepEqual(steps, [["opacity 0.6s", "0.2"], ["opacity 0.6s", "0.2"], ["opacity 0.6s", "1"]]);
  });
});

describe("the demo offline", { concurrency: PAGES }, () => {
  const LINE = "The demo clip is on the internet and could not be loaded. Open a video of yours with the file control, or start the program with a file.";

  it("a demo clip that cannot be loaded is said so in the stage, and goes with another video", async () => {
    const { page } = await player.open("theme=github-dark", { clip: "unreachable" });
    await until(page, () => !!document.getElementById("demooffline"), undefined, 15000);
    assert.deepEqual(await page.evaluate(() => [demooffline.textContent, demooffline.getAttribute("role"), demooffline.parentElement.id]), [LINE, "status", "stage"]);
    await page.evaluate(() => {
      v.src = URL.createObjectURL(new Blob(["not a video"]));
    });
    await until(page, () => !document.getElementById("demooffline"));
  });

  it("a demo clip that plays says nothing of it", async () => {
    const { page } = await playing();
    assert.equal(await page.evaluate(() => document.getElementById("demooffline")), null);
  });
});
