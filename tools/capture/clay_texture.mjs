// A clay-roof-tile texture of our own, drawn on a canvas in the browser and
// saved as JPEG: rows of overlapping rounded terracotta tiles, each with its own
// shade, a highlight along its curve, a shadow under the row above, and grain.
// The drawing is seeded, so every run gives the same picture.

// Runs in the page; returns a data: URL of the JPEG. Another seed lays
// other tiles of the same kind.
function drawClayRoofTiles({ size, seed = 0x5eed1e55 }) {
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = size;
  const g = canvas.getContext("2d");
  g.fillStyle = "#3a1a10";
  g.fillRect(0, 0, size, size);

  const tileWidth = size / 8;
  const rowStep = tileWidth * 0.62;
  // Bottom row first: each row's rounded ends lie over the row below, as on a roof.
  const rows = Math.ceil((size + tileWidth) / rowStep);
  for (let row = rows; row >= -1; row--) {
    const y = row * rowStep;
    const offset = Math.abs(row) % 2 ? tileWidth / 2 : 0;
    for (let x = -tileWidth + offset; x < size + tileWidth; x += tileWidth) {
      const hue = 12 + random() * 12;
      const light = 34 + random() * 14;
      const saturation = 55 + random() * 15;
      const w = tileWidth * 0.96;
      const h = tileWidth * 1.05;
      const shape = new Path2D();
      shape.moveTo(x, y);
      shape.lineTo(x + w, y);
      shape.lineTo(x + w, y + h * 0.55);
      shape.arc(x + w / 2, y + h * 0.55, w / 2, 0, Math.PI);
      shape.closePath();
      const body = g.createLinearGradient(x, 0, x + w, 0);
      body.addColorStop(0, `hsl(${hue} ${saturation}% ${light - 12}%)`);
      body.addColorStop(0.35, `hsl(${hue} ${saturation}% ${light + 8}%)`);
      body.addColorStop(1, `hsl(${hue} ${saturation}% ${light - 16}%)`);
      g.fillStyle = body;
      g.fill(shape);
      // The shadow the row above casts, and a worn rim along the curve.
      const shade = g.createLinearGradient(0, y, 0, y + h * 0.35);
      shade.addColorStop(0, "rgba(20, 6, 2, 0.55)");
      shade.addColorStop(1, "rgba(20, 6, 2, 0)");
      g.fillStyle = shade;
      g.fill(shape);
      g.strokeStyle = `hsla(${hue} 40% 22% / 0.8)`;
      g.lineWidth = 2;
      g.stroke(shape);
    }
  }
  // Grain and weathering.
  const image = g.getImageData(0, 0, size, size);
  for (let i = 0; i < image.data.length; i += 4) {
    const grain = (random() - 0.5) * 26;
    image.data[i] += grain;
    image.data[i + 1] += grain * 0.8;
    image.data[i + 2] += grain * 0.6;
  }
  g.putImageData(image, 0, 0);
  for (let i = 0; i < 40; i++) {
    g.fillStyle = `rgba(${random() < 0.5 ? "40, 30, 20" : "220, 200, 170"}, ${0.03 + random() * 0.05})`;
    g.beginPath();
    g.arc(random() * size, random() * size, 10 + random() * 60, 0, Math.PI * 2);
    g.fill();
  }
  return canvas.toDataURL("image/jpeg", 0.88);
}

// The texture as JPEG bytes, drawn in the given page.
export async function clayRoofTilesJpeg(page, size = 1024, seed = undefined) {
  const url = await page.evaluate(drawClayRoofTiles, { size, seed });
  return Buffer.from(url.slice(url.indexOf(",") + 1), "base64");
}
