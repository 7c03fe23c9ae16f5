#!/usr/bin/env node
// Draws our own texture set: one 1024x1024 JPEG per skin key, KEY.jpg, made
// procedurally from the key's material in the skin list, and a contact sheet
// of all of them with their keys. The same key always gives the same bytes.
//
//   node tools/capture/make-textures.mjs --out FOLDER [--sheet FILE.png]
//
// Then: lumafox-tambourloft --skins FOLDER
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";

import { launchBrowser } from "./browser.mjs";
import { clayRoofTilesJpeg } from "./clay_texture.mjs";
import { drawTexture } from "./textures.mjs";

const SIZE = 1024;
const PAGES = 4; // textures drawn side by side
const SKIN_LIST = new URL("../../resources/page/skins.txt", import.meta.url);

function fail(message) {
  console.error(`textures: ${message}`);
  process.exit(1);
}

// The skin list's keys and materials, in the picker's order.
export function readSkins() {
  return fs
    .readFileSync(SKIN_LIST, "utf8")
    .split("\n")
    .filter((line) => line && !line.startsWith("#"))
    .map((line) => {
      const [key, material] = line.split(" ");
      return { key, material };
    });
}

const dataBytes = (url) => Buffer.from(url.slice(url.indexOf(",") + 1), "base64");

async function drawOne(page, { key, material }) {
  // The capture's clay roof tiles are one of the set, exactly as the capture shows them.
  if (key === "clay_roof_tiles") return clayRoofTilesJpeg(page, SIZE);
  if (key === "clay_roof_tiles_02") return clayRoofTilesJpeg(page, SIZE, 0x0c1a7202);
  return dataBytes(await page.evaluate(drawTexture, { key, material, size: SIZE }));
}

// Runs in the page: a grid of thumbnails, each with its key beneath.
async function drawSheet(images) {
  const columns = 10;
  const thumb = 150;
  const label = 18;
  const canvas = document.createElement("canvas");
  canvas.width = columns * thumb;
  canvas.height = Math.ceil(images.length / columns) * (thumb + label);
  const g = canvas.getContext("2d");
  g.fillStyle = "#101014";
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.font = "11px sans-serif";
  g.textAlign = "center";
  for (let i = 0; i < images.length; i++) {
    const picture = new Image();
    picture.src = images[i].url;
    await picture.decode();
    const x = (i % columns) * thumb;
    const y = Math.floor(i / columns) * (thumb + label);
    g.drawImage(picture, x + 2, y + 2, thumb - 4, thumb - 4);
    g.fillStyle = "#e6e6e6";
    g.fillText(images[i].key, x + thumb / 2, y + thumb + 12, thumb - 4);
  }
  return canvas.toDataURL("image/png");
}

async function main() {
  const { values } = parseArgs({ options: { out: { type: "string" }, sheet: { type: "string" } } });
  if (!values.out) fail("--out FOLDER (where the KEY.jpg files go) is required");
  fs.mkdirSync(values.out, { recursive: true });
  const skins = readSkins();
  const started = Date.now();
  const browser = await launchBrowser();
  try {
    const pages = await Promise.all(Array.from({ length: PAGES }, () => browser.newPage()));
    const made = new Array(skins.length);
    let next = 0;
    await Promise.all(
      pages.map(async (page) => {
        while (next < skins.length) {
          const i = next++;
          made[i] = await drawOne(page, skins[i]);
          fs.writeFileSync(path.join(values.out, `${skins[i].key}.jpg`), made[i]);
        }
      }),
    );
    console.log(`textures: ${skins.length} images in ${values.out}, ${((Date.now() - started) / 1000).toFixed(1)} s`);
    if (values.sheet) {
      const images = skins.map(({ key }, i) => ({ key, url: `data:image/jpeg;base64,${made[i].toString("base64")}` }));
      const sheet = await pages[0].evaluate(drawSheet, images);
      fs.writeFileSync(values.sheet, dataBytes(sheet));
      console.log(`textures: contact sheet ${values.sheet}`);
    }
  } finally {
    await browser.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) main().catch((error) => fail(error.message));
