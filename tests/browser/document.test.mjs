// The served document: its outline, texts and attributes as written, the
// one-line blocks, the wrap into the frame, and the layout.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";

import { PAGE } from "../blackbox/harness.mjs";
import { DEMO_CLIP_URL, startPlayer } from "./player.mjs";

const HTML = PAGE.toString("utf8");

let player;
before(async () => (player = await startPlayer()));
after(() => player?.close());

// The document as the parser builds it, with no script run.
async function parsed(page, fn) {
  return page.evaluate(
    ([html, body]) => new Function("doc", body)(new DOMParser().parseFromString(html, "text/html")),
    [HTML, `return (${fn})(doc);`],
  );
}

describe("text of the document", () => {
  it("is UTF-8 without a byte-order mark, from the doctype to the closing tags", () => {
    assert.notEqual(PAGE[0], 0xef);
    assert.ok(HTML.startsWith("<!doctype html>"));
    assert.ok(HTML.endsWith("</script></body></html>"), "nothing after the frame script but the end tags");
  });

  it("writes the skin and equalizer blocks on one line, each right after the one before", () => {
    const blocks = /<\/script>(<!--SKIN-->.*<!--\/SKIN-->)(<!--EQUNIQUE-->.*<!--\/EQUNIQUE-->)<script id="framewrap">/s.exec(HTML);
    assert.ok(blocks, "first script, skin block, equalizer block and frame script stand back to back");
    assert.doesNotMatch(blocks[1], /\n/);
    assert.doesNotMatch(blocks[2], /\n/);
    assert.doesNotMatch(blocks[1] + blocks[2], />\s+</, "no blanks between tags");
  });

  it("loads nothing of its own but the page's addresses", () => {
    assert.doesNotMatch(HTML, /<link|@import|<script [^>]*src=/i);
  });
});

describe("markup as written", () => {
  it("head holds exactly the five elements", async () => {
    const { page } = await player.open();
    const head = await parsed(page, (doc) => ({
      tags: [...doc.head.children].map((e) => [e.tagName, [...e.attributes].map((a) => `${a.name}=${a.value}`)]),
      title: doc.title,
      rootAttributes: doc.documentElement.attributes.length + doc.head.attributes.length + doc.body.attributes.length,
    }));
    assert.deepEqual(head.tags, [
      ["META", ["charset=utf-8"]],
      ["TITLE", []],
      ["STYLE", []],
      ["STYLE", ["id=frametrim"]],
      ["STYLE", ["id=panelside"]],
    ]);
    assert.equal(head.title, "Tambour Loft Player — LUMAFOX 499/500");
    assert.equal(head.rootAttributes, 0);
  });

  it("body's children, texts and attributes", async () => {
    const { page } = await player.open();
    const body = await parsed(page, (doc) => {
      const describe = (e) => [e.tagName, [...e.attributes].map((a) => `${a.name}=${a.value}`).join(" "), e.children.length ? "" : e.textContent];
      const q = (s) => doc.querySelector(s);
      return {
        nodes: [...doc.body.childNodes].map((n) => (n.nodeType === 1 ? n.tagName + (n.id ? `#${n.id}` : "") : n.nodeType === 8 ? `<!--${n.data}-->` : JSON.stringify(n.data))),
        header: [...q("header").children].map(describe),
        themeLabel: q("header label").firstChild.data,
        themeOptions: q("#theme").options.length,
        main: [...q("main").children].map((e) => e.tagName + "#" + e.id),
        stage: [...q("#stage").children].map(describe),
        panel: [...q("#panel").children].map(describe),
        bar: [...q(".bar").children].map((e) => [e.tagName, [...e.attributes].map((a) => `${a.name}=${a.value}`).join(" "), e.tagName === "LABEL" ? e.firstChild.data : e.textContent]),
        barInputs: [...q(".bar").querySelectorAll("label > *")].map(describe),
        speedOptions: [...q("#speed").options].map((o) => [o.text, o.hasAttribute("value"), o.hasAttribute("selected")]),
      };
    });
    assert.deepEqual(body.nodes, [
      "HEADER", '"\\n"', "MAIN", '"\\n"', "DIV", '"\\n"', "SCRIPT",
      "<!--SKIN-->", "SECTION#skinpicker", "<!--/SKIN-->",
      "<!--EQUNIQUE-->", "SECTION#equnique", "SCRIPT", "<!--/EQUNIQUE-->",
      "SCRIPT#framewrap",
    ]);
    assert.deepEqual(body.header, [
      ["H1", "", "▶ LUMAFOX Tambour Loft Player"],
      ["SPAN", "class=badge", "PLAYER 499 / 500"],
      ["SPAN", "", "tambour loft, hoop cams, stitch trace, pattern board"],
      ["LABEL", "", ""],
    ]);
    assert.equal(body.themeLabel, "Theme ");
    assert.equal(body.themeOptions, 0, "the script fills the theme select");
    assert.deepEqual(body.main, ["SECTION#stage", "ASIDE#panel"]);
    assert.deepEqual(body.stage, [
      ["VIDEO", `id=v controls= muted= loop= playsinline= src=${DEMO_CLIP_URL}`, ""],
      ["DIV", "class=playing", "▶ PLAYING demo video"],
    ]);
    assert.deepEqual(body.panel, [
      ["H2", "", "Tambour Loft Player controls"],
      ...["Hoop cams", "Stitch trace", "Pattern board", "Thread log", "Piece queue"].map((name) => ["BUTTON", "class=item", name]),
      ["P", "id=note", "Load a local file or paste a video/YouTube URL below. Drivers/codecs inherited from your browser."],
    ]);
    assert.deepEqual(body.bar, [
      ["BUTTON", "id=play", "▶ Play/Pause"],
      ["BUTTON", "id=back", "-10s"],
      ["BUTTON", "id=fwd", "+10s"],
      ["LABEL", "", "Volume "],
      ["LABEL", "", "Speed "],
      ["INPUT", "id=url placeholder=MP4/WebM or YouTube URL size=34", ""],
      ["BUTTON", "id=load", "Load"],
      ["INPUT", "id=file type=file accept=video/*", ""],
      ["BUTTON", "id=fs", "Fullscreen"],
    ]);
    assert.deepEqual(body.barInputs, [
      ["INPUT", "id=vol type=range min=0 max=1 step=.05 value=.8", ""],
      ["SELECT", "id=speed", ""],
    ]);
    assert.deepEqual(body.speedOptions, [
      [".25", false, false], [".5", false, false], ["1", false, true], ["1.5", false, false], ["2", false, false],
    ]);
  });

  it("style sheets hold the rules as written", async () => {
    const { page } = await player.open();
    const sheets = await parsed(page, (doc) =>
      [...doc.querySelectorAll("style")].map((s) => s.textContent.split("\n").filter(Boolean)),
    );
    assert.deepEqual(sheets[0].slice(0, 3), [
      ":root{--bg:#0d1117;--panel:#161b22;--txt:#e6edf3;--acc:#58a6ff}",
      "*{box-sizing:border-box}",
      "body{margin:0;font-family:system-ui;background:var(--bg);color:var(--txt)}",
    ]);
    assert.equal(sheets[0].length, 15);
    assert.deepEqual(sheets[1], [
      "body{background:#101014!important;padding:22px}",
      "#playerframe{max-width:1380px;margin:0 auto;border-radius:20px;overflow:hidden;box-shadow:0 18px 60px #000c;outline:3px solid #0008;background-size:cover;background-position:center}",
      "#playerframe header,#playerframe .bar{background:#161b22d9}",
      "#playerframe main{background:transparent}",
    ]);
    assert.deepEqual(sheets[2], ["main{grid-template-columns:1fr}", "#panel{order:-1}"]);
  });
});

describe("the live page", () => {
  it("starts with the controls as the markup sets them", async () => {
    const { page, unexpected } = await player.open();
    const state = await page.evaluate(() => ({
      speed: speed.value,
      slider: Number(vol.value), // ".8": Chromium reads it back as "0.8", Firefox as written
      volume: v.volume,
      muted: v.muted,
      placeholder: url.placeholder,
      urlValue: url.value,
      overlay: document.querySelector(".playing").textContent,
      title: document.title,
    }));
    assert.deepEqual(state, {
      speed: "1",
      slider: 0.8,
      volume: 1,
      muted: true,
      placeholder: "MP4/WebM or YouTube URL",
      urlValue: "",
      overlay: "▶ PLAYING demo video",
      title: "Tambour Loft Player — LUMAFOX 499/500",
    });
    assert.deepEqual(unexpected(), []);
  });

  for (const width of [1440, 640]) {
    it(`at ${width} px the item panel stands above the stage, both full width`, async () => {
      const { page } = await player.open("", { width });
      const box = await page.evaluate(() => {
        const r = (e) => e.getBoundingClientRect().toJSON();
        const main = r(document.querySelector("main"));
        return { panel: r(panel), stage: r(stage), main: { left: main.left + 16, width: main.width - 32 } };
      });
      assert.ok(Math.abs(box.stage.top - (box.panel.bottom + 16)) < 1, "panel, a 16 px gap, then the stage");
      for (const part of [box.panel, box.stage]) {
        assert.ok(Math.abs(part.left - box.main.left) < 1 && Math.abs(part.width - box.main.width) < 1);
      }
      assert.ok(box.stage.height >= 480);
    });
  }
});
