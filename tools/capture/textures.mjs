// Procedural textures of the skin materials, drawn on a canvas in the browser.
// Every drawing is seeded from its key, so a key always gives the same picture,
// and neighbours of one material differ in scale, tone and layout.

// Runs in the page: draws the texture of one key and returns a data: URL of its JPEG.
export function drawTexture({ key, material, size }) {
  // A small seeded generator (mulberry32) and a string hash for the seed.
  let seed = 2166136261;
  for (const c of key) seed = Math.imul(seed ^ c.charCodeAt(0), 16777619);
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const between = (a, b) => a + random() * (b - a);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const has = (word) => key.includes(word);

  // Value noise on a wrapping lattice, summed over octaves.
  const LATTICE = 256;
  const lattice = Float32Array.from({ length: LATTICE * LATTICE }, random);
  const smooth = (t) => t * t * (3 - 2 * t);
  const noise = (x, y) => {
    const xi = Math.floor(x);
    const yi = Math.floor(y);
    const fx = smooth(x - xi);
    const fy = smooth(y - yi);
    const at = (i, j) => lattice[((j & 255) << 8) | (i & 255)];
    const top = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * fx;
    const bottom = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * fx;
    return top + (bottom - top) * fy;
  };
  const fbm = (x, y, octaves = 4) => {
    let sum = 0;
    let weight = 0.5;
    for (let o = 0; o < octaves; o++, x *= 2, y *= 2, weight *= 0.5) sum += weight * noise(x, y);
    return sum / (1 - Math.pow(0.5, octaves));
  };

  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = size;
  const g = canvas.getContext("2d");
  const image = g.createImageData(size, size);
  const px = image.data;
  // Fills every pixel from shade(x, y) -> [r, g, b].
  const paint = (shade) => {
    for (let y = 0, i = 0; y < size; y++) {
      for (let x = 0; x < size; x++, i += 4) {
        const [r, gr, b] = shade(x, y);
        px[i] = r;
        px[i + 1] = gr;
        px[i + 2] = b;
        px[i + 3] = 255;
      }
    }
    g.putImageData(image, 0, 0);
  };
  const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
  const tint = (base, amount) => base.map((v) => v * amount);
  const hsl = (h, s, l) => `hsl(${h} ${s}% ${l}%)`;
  const grain = (amount, scale = 1.5) => {
    const data = g.getImageData(0, 0, size, size);
    for (let i = 0; i < data.data.length; i += 4) {
      const d = (noise((i / 4) % size / scale, Math.floor(i / 4 / size) / scale) - 0.5) * amount;
      data.data[i] += d;
      data.data[i + 1] += d;
      data.data[i + 2] += d;
    }
    g.putImageData(data, 0, 0);
  };
  // Jittered cells: for a point, the nearest and second-nearest centre.
  const cells = (count) => {
    const step = size / count;
    const centres = Array.from({ length: count * count }, (_, k) => [
      ((k % count) + between(0.15, 0.85)) * step,
      (Math.floor(k / count) + between(0.15, 0.85)) * step,
      random(),
    ]);
    return (x, y) => {
      const cx = Math.floor(x / step);
      const cy = Math.floor(y / step);
      let d1 = Infinity;
      let d2 = Infinity;
      let id = 0;
      for (let j = cy - 1; j <= cy + 1; j++) {
        for (let i = cx - 1; i <= cx + 1; i++) {
          const wi = (i + count) % count;
          const wj = (j + count) % count;
          const [px0, py0, v] = centres[wj * count + wi];
          const dx = px0 + (i - wi) * step - x;
          const dy = py0 + (j - wj) * step - y;
          const d = dx * dx + dy * dy;
          if (d < d1) {
            d2 = d1;
            d1 = d;
            id = v;
          } else if (d < d2) d2 = d;
        }
      }
      return { edge: (Math.sqrt(d2) - Math.sqrt(d1)) / step, id };
    };
  };
  // Rectangular units laid in rows (bricks, tiles, planks), each with its own shade.
  const units = ({ width, height, offset, gap, colour, vary, joint }) => {
    g.fillStyle = joint;
    g.fillRect(0, 0, size, size);
    for (let row = 0, y = 0; y < size; row++, y += height) {
      const shift = (row % 2) * offset * width;
      for (let x = -shift; x < size; x += width) {
        const [h, s, l] = colour;
        g.fillStyle = hsl(h + between(-vary, vary), s + between(-8, 8), l + between(-vary, vary));
        g.fillRect(x + gap / 2, y + gap / 2, width - gap, height - gap);
      }
    }
  };

  const scale = between(0.7, 1.4);
  const draw = {
    concrete() {
      const tone = between(100, 185);
      const base = [tone + between(-6, 10), tone, tone - between(0, 12)];
      const pores = cells(Math.round(40 * scale));
      paint((x, y) => {
        const n = fbm(x / (90 * scale), y / (90 * scale), 5);
        const streak = has("brushed") ? Math.sin(y / 2.2 + fbm(x / 40, y / 400) * 6) * 6 : 0;
        const pore = pores(x, y).edge < 0.04 ? -28 : 0;
        return tint(base, 0.75 + n * 0.5).map((v) => v + streak + pore);
      });
      grain(30);
    },
    plaster() {
      const base = has("blue") ? [96, 140, 178] : has("factory") ? [150, 140, 128] : [214, 196, 162];
      paint((x, y) => {
        const n = fbm(x / (160 * scale), y / (160 * scale), 5);
        const strokes = Math.sin((x + y * 0.6) / (14 * scale) + n * 9) * 6;
        return tint(base, 0.85 + n * 0.25).map((v) => v + strokes);
      });
      grain(14);
    },
    brick() {
      const width = size / Math.round(between(5, 8));
      units({
        width,
        height: width / between(2.6, 3.4),
        offset: 0.5,
        gap: between(6, 12),
        colour: [between(4, 20), between(45, 62), between(30, 42)],
        vary: 7,
        joint: hsl(30, 8, between(55, 72)),
      });
      grain(40);
    },
    stone() {
      const stones = cells(Math.round(7 * scale));
      const base = [between(120, 150), between(112, 135), between(98, 118)];
      paint((x, y) => {
        const { edge, id } = stones(x, y);
        if (edge < 0.05) return [70, 66, 60];
        const n = fbm(x / 30, y / 30, 4);
        return tint(base, 0.7 + id * 0.4 + n * 0.3 - (edge < 0.12 ? 0.15 : 0));
      });
      grain(26);
    },
    metal() {
      const rusty = has("rust");
      const paintColour = has("green") ? [70, 120, 84] : has("blue") ? [60, 96, 150] : [140, 144, 150];
      const rust = [142, 72, 34];
      const period = between(40, 80) * scale;
      paint((x, y) => {
        const n = fbm(x / 120, y / 120, 5);
        let c = mix(paintColour, rust, rusty ? Math.min(1, n * 1.6) : Math.max(0, n - 0.62) * 2.5);
        if (has("corrugated") || has("profile") || has("container") || has("shutter")) {
          const ridge = Math.sin((has("shutter") ? y : x) / period * Math.PI * 2);
          c = tint(c, 0.8 + ridge * 0.22);
        } else if (has("grate")) {
          const gx = x % 64;
          const gy = y % 64;
          if (gx > 10 && gy > 10) return [26, 22, 20];
        } else {
          c = c.map((v) => v + Math.sin(x / 1.5 + fbm(x / 8, y / 300) * 20) * 4);
        }
        return c;
      });
      grain(22);
    },
    wood() {
      const plankHeight = size / Math.round(between(5, 9));
      const tone = [between(150, 180), between(100, 120), between(60, 76)];
      paint((x, y) => {
        const plank = Math.floor(y / plankHeight);
        const local = y - plank * plankHeight;
        const rings = Math.sin((local + fbm(x / 200 + plank * 7, y / 60) * 60) / 5) * 0.5 + 0.5;
        const seam = local < 3 ? 0.45 : 1;
        return tint(tone, (0.78 + rings * 0.2 + (plank % 3) * 0.04) * seam);
      });
      grain(18);
    },
    veneer() {
      const tone = has("walnut") ? [110, 72, 46] : has("ash") ? [214, 190, 150] : has("bamboo") ? [206, 176, 112] : [188, 136, 90];
      const figure = between(3, 7);
      const pitch = between(2.2, 3.4);
      paint((x, y) => {
        const warp = fbm(x / 500, y / 90, 4) * 40;
        const grainLine = Math.sin((x + warp * figure) / pitch) * 0.5 + 0.5;
        const flame = fbm(x / 60, y / 8, 3);
        return tint(tone, 0.8 + grainLine * 0.08 + flame * 0.16);
      });
      grain(10);
    },
    bamboo() {
      const width = size / Math.round(between(6, 10));
      const nodes = between(150, 260);
      const tone = [between(170, 200), between(150, 170), between(80, 100)];
      paint((x, y) => {
        const column = Math.floor(x / width);
        const local = (x % width) / width;
        const round = Math.sin(local * Math.PI);
        const offset = (column * 97) % nodes;
        const node = Math.abs(((y + offset) % nodes) - nodes / 2) > nodes / 2 - 6 ? 0.6 : 1;
        const edge = local < 0.04 || local > 0.96 ? 0.4 : 1;
        return tint(tone, (0.6 + round * 0.45) * node * edge * (0.92 + fbm(x / 10, y / 200) * 0.12));
      });
      grain(10);
    },
    grass() {
      g.fillStyle = hsl(between(85, 105), 45, 18);
      g.fillRect(0, 0, size, size);
      for (let i = 0; i < 9000; i++) {
        const x = random() * size;
        const y = random() * size;
        const h = between(16, 42) * scale;
        g.strokeStyle = hsl(between(70, 120), between(40, 70), between(22, 50));
        g.lineWidth = between(1.5, 3.5);
        g.beginPath();
        g.moveTo(x, y);
        g.quadraticCurveTo(x + between(-6, 6), y - h / 2, x + between(-12, 12), y - h);
        g.stroke();
      }
      if (has("leaf")) {
        for (let i = 0; i < 120; i++) {
          g.fillStyle = hsl(between(20, 45), 70, between(30, 45));
          g.beginPath();
          g.ellipse(random() * size, random() * size, 16, 7, random() * Math.PI, 0, Math.PI * 2);
          g.fill();
        }
      }
    },
    gravel() {
      g.fillStyle = has("concrete") ? "#8d8a84" : "#4a443c";
      g.fillRect(0, 0, size, size);
      const palette = has("coral")
        ? [[18, 60, 70], [14, 40, 80], [30, 30, 88]]
        : has("bicolour")
          ? [[30, 20, 80], [220, 10, 35]]
          : Array.from({ length: 4 }, () => [between(0, 60), between(5, 35), between(35, 80)]);
      const stone = between(6, 26) * scale;
      for (let i = 0; i < (size * size) / (stone * stone) * 1.3; i++) {
        const [h, s, l] = pick(palette);
        const x = random() * size;
        const y = random() * size;
        const r = stone * between(0.6, 1.3);
        const shade = g.createRadialGradient(x - r / 3, y - r / 3, r / 5, x, y, r);
        shade.addColorStop(0, hsl(h, s, Math.min(95, l + 15)));
        shade.addColorStop(1, hsl(h, s, l - 22));
        g.fillStyle = shade;
        g.beginPath();
        g.ellipse(x, y, r, r * between(0.6, 0.9), random() * Math.PI, 0, Math.PI * 2);
        g.fill();
      }
      const extra = has("flower") ? [330, 80, 70] : has("leaf") ? [30, 70, 38] : null;
      for (let i = 0; extra && i < 90; i++) {
        g.fillStyle = hsl(extra[0] + between(-15, 15), extra[1], extra[2]);
        g.beginPath();
        g.ellipse(random() * size, random() * size, 14, 8, random() * Math.PI, 0, Math.PI * 2);
        g.fill();
      }
    },
    sand() {
      const base = has("playground") ? [196, 160, 118] : [between(205, 225), between(180, 195), between(135, 150)];
      const water = has("beach") || has("coast");
      const ripple = between(18, 34) * scale;
      paint((x, y) => {
        const n = fbm(x / 140, y / 140, 5);
        const waves = Math.sin((y + n * 120) / ripple) * 0.06;
        let c = tint(base, 0.86 + waves + n * 0.12);
        if (water) {
          const shore = fbm(x / 400, 3.5, 3) * size * 0.5 + size * 0.45;
          if (y > shore) c = mix(c, [40, 110, 140], Math.min(1, (y - shore) / 160));
        }
        if (has("rocks") && fbm(x / 90 + 9, y / 90, 3) > 0.66) c = tint([110, 104, 96], 0.7 + n * 0.6);
        return c;
      });
      grain(34, 1);
    },
    tiles() {
      const count = Math.round(between(4, 9));
      const width = size / count;
      const colour = has("blue")
        ? [between(200, 215), 55, 45]
        : has("brown")
          ? [25, 35, 35]
          : has("anti_skid")
            ? [0, 0, 52]
            : [30, 20, 70];
      units({ width, height: width, offset: 0, gap: between(6, 10), colour, vary: 4, joint: hsl(40, 10, 82) });
      if (has("checkered")) {
        g.fillStyle = "rgba(20, 20, 24, 0.75)";
        for (let j = 0; j < count; j++)
          for (let i = (j % 2); i < count; i += 2) g.fillRect(i * width + 4, j * width + 4, width - 8, width - 8);
      }
      if (has("anti_skid")) {
        g.fillStyle = "rgba(0, 0, 0, 0.35)";
        for (let y = 8; y < size; y += 16) for (let x = 8; x < size; x += 16) g.fillRect(x, y, 4, 4);
      }
      grain(18);
    },
    marble() {
      const base = has("cliff") ? [between(200, 226), between(196, 214), between(186, 200)] : [236, 234, 228];
      const vein = has("cliff") ? [92, 88, 80] : [120, 124, 132];
      const frequency = between(3, 8);
      const mosaic = has("mosaic") ? size / 16 : 0;
      paint((x, y) => {
        const t = Math.abs(Math.sin((x + y) / size * frequency * Math.PI + fbm(x / 180, y / 180, 6) * 9));
        let c = mix(vein, base, Math.pow(t, 0.35));
        if (mosaic && (x % mosaic < 3 || y % mosaic < 3)) c = [200, 196, 188];
        return c;
      });
      grain(8);
    },
    leather() {
      const base = has("red")
        ? [between(120, 170), between(20, 40), between(24, 44)]
        : has("white")
          ? [228, 224, 214]
          : [between(80, 150), between(50, 90), between(30, 50)];
      const creases = cells(Math.round(between(14, 40)));
      const wear = between(0.2, 0.5);
      paint((x, y) => {
        const { edge, id } = creases(x, y);
        const n = fbm(x / 200, y / 200, 4);
        const fold = edge < 0.1 ? 0.62 + edge * 3 : 1;
        return tint(base, (0.78 + n * wear + id * 0.08) * fold);
      });
      grain(16);
    },
    fabric() {
      const base = pick([[64, 80, 120], [150, 60, 72], [70, 110, 90], [180, 160, 120], [90, 70, 120]]);
      const thread = between(5, 9);
      paint((x, y) => {
        const over = (Math.floor(x / thread) + Math.floor(y / thread)) % 2;
        const weave = over ? Math.sin((y % thread) / thread * Math.PI) : Math.sin((x % thread) / thread * Math.PI);
        let c = tint(base, 0.7 + weave * 0.35);
        if (has("checkered") || has("caban")) {
          const check = (Math.floor(x / 96) + Math.floor(y / 96)) % 2;
          c = check ? tint(c, 0.55) : c;
        }
        if (has("teddy")) c = tint(c, 0.7 + fbm(x / 6, y / 6, 3) * 0.5);
        if (has("book")) c = tint(c, Math.sin(x / 40) * Math.sin(y / 40) > 0.5 ? 1.25 : 1);
        return c;
      });
    },
    asphalt() {
      const base = between(34, 112);
      const warmth = between(-6, 10);
      const patches = has("aerial") ? 0 : Math.floor(between(0, 4));
      paint((x, y) => {
        const n = fbm(x / (60 * scale), y / (60 * scale), 3);
        const worn = fbm(x / 300 + 5, y / 300, 3) > 0.6 ? 1.25 : 1;
        const v = base * (0.8 + n * 0.4) * worn;
        return [v + warmth, v, v - warmth];
      });
      grain(60, 0.8);
      const stones = Math.floor(between(400, 7000));
      for (let i = 0; i < stones; i++) {
        g.fillStyle = `rgba(${pick(["200,196,190", "30,30,30", "150,140,130"])}, 0.6)`;
        g.fillRect(random() * size, random() * size, between(1, 4), between(1, 4));
      }
      for (let i = 0; i < patches; i++) {
        g.fillStyle = `rgba(12, 12, 14, ${between(0.35, 0.6)})`;
        g.fillRect(random() * size, random() * size, between(120, 400), between(120, 400));
      }
      g.strokeStyle = "rgba(8, 8, 8, 0.85)";
      for (let i = 0, cracks = Math.floor(between(0, 6)); i < cracks; i++) {
        g.lineWidth = between(1.5, 3.5);
        g.beginPath();
        let x = random() * size;
        let y = random() * size;
        g.moveTo(x, y);
        for (let k = 0; k < 14; k++) g.lineTo((x += between(-50, 50)), (y += between(-50, 50)));
        g.stroke();
      }
      if (has("aerial")) {
        g.fillStyle = "rgba(240, 240, 240, 0.85)";
        for (let y = 0; y < size; y += 160) g.fillRect(size * 0.3, y, 18, 90);
      }
      if (has("floor")) {
        g.fillStyle = "rgba(230, 210, 60, 0.8)";
        g.fillRect(size * 0.45, 0, size * 0.05, size);
      }
    },
    cobblestone() {
      const stones = cells(Math.round(between(8, 13)));
      const colour = has("color") ? null : [between(110, 140), between(104, 124), between(96, 110)];
      paint((x, y) => {
        const { edge, id } = stones(x, y);
        if (edge < 0.08) return has("asphalt") ? [44, 44, 46] : [64, 58, 50];
        const base = colour ?? [120 + id * 90, 90 + id * 40, 80 + (1 - id) * 70];
        const dome = Math.min(1, edge * 3);
        return tint(base, 0.55 + dome * 0.35 + id * 0.15 + fbm(x / 25, y / 25, 3) * 0.15);
      });
      grain(20);
    },
  };
  (draw[material] ?? draw.concrete)();
  return canvas.toDataURL("image/jpeg", 0.88);
}
