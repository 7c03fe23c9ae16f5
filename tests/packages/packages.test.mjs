// The release packages as a user gets them: the Debian package, the tarball and
// the Windows zip that tools/release.sh makes into TAMBOUR_PACKAGES (default
// build-packages). The Debian package is unpacked, never installed.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";

const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const PACKAGES = path.resolve(SOURCE, process.env.TAMBOUR_PACKAGES || "build-packages");
const VERSION = /project\(lumafox_tambourloft VERSION (\d+\.\d+\.\d+)/.exec(
  fs.readFileSync(path.join(SOURCE, "CMakeLists.txt"), "utf8"),
)[1];
const VERSION_LINE = `tambourloft ${VERSION} (LUMAFOX player-499, 499/500)\n`;
const CAPTURE = fs.readFileSync(path.join(SOURCE, "resources/screenshot.png"));
const ARCH = execFileSync("dpkg", ["--print-architecture"], { encoding: "utf8" }).trim();
const DEB = path.join(PACKAGES, `lumafox-tambourloft_${VERSION}_${ARCH}.deb`);
const TARBALL = path.join(PACKAGES, `lumafox-tambourloft-${VERSION}.tar.gz`);
const ZIP = path.join(PACKAGES, `lumafox-tambourloft-${VERSION}-windows.zip`);

const temp = (label) => fs.mkdtempSync(path.join(os.tmpdir(), `tambour-package-${label}-`));
const sh = (program, args, options = {}) => execFileSync(program, args, { encoding: "utf8", ...options });

// Every file below dir, as paths relative to it.
function files(dir) {
  return fs
    .readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(dir, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

const DESKTOP_ENTRY = "share/applications/lumafox-tambourloft.desktop";
const TREE = [
  "bin/lumafox-tambourloft",
  DESKTOP_ENTRY,
  "share/doc/lumafox-tambourloft/README.md",
  "share/doc/lumafox-tambourloft/changelog.gz",
  "share/doc/lumafox-tambourloft/copyright",
  "share/icons/hicolor/scalable/apps/lumafox-tambourloft.svg",
  "share/man/man1/lumafox-tambourloft.1.gz",
];

describe("the Debian package", () => {
  it("has the project's name, version, architecture, section and maintainer", () => {
    const field = (name) => sh("dpkg-deb", ["-f", DEB, name]).trim();
    assert.equal(field("Package"), "lumafox-tambourloft");
    assert.equal(field("Version"), VERSION);
    assert.equal(field("Architecture"), ARCH);
    assert.equal(field("Section"), "video");
    assert.match(field("Maintainer"), /^Lumafox Tambour Loft team <[^@\s>]+@[^\s>]+>$/);
    assert.match(field("Description"), /^themed web video player served from one executable\n( \S.*\n)+ \S.*$/);
    // Only what the binary links against, as dpkg-shlibdeps finds it.
    assert.match(field("Depends"), /^libc6 \(>= [\d.]+\)(, libstdc\+\+6 \(>= [\d.]+\)|, libgcc-s1 \(>= [\d.]+\))*$/);
  });

  it("holds the executable, the desktop entry and its icon, the manual page and the documents, nothing else", () => {
    const listed = sh("dpkg-deb", ["-c", DEB])
      .split("\n")
      .filter((line) => line.startsWith("-"))
      .map((line) => line.split(/\s+/).pop().replace(/^\.\/usr\//, ""))
      .sort();
    assert.deepEqual(listed, TREE);
  });

  it("passes lintian without an error", () => {
    let report = "";
    try {
      report = sh("lintian", ["--no-tag-display-limit", DEB], { stdio: ["ignore", "pipe", "ignore"] });
    } catch (error) {
      report = error.stdout;
    }
    assert.doesNotMatch(report, /^E: /m, report);
  });

  it("unpacked, its executable answers --version and writes the capture, and its manual page renders", () => {
    const root = temp("deb");
    sh("dpkg-deb", ["-x", DEB, root]);
    const binary = path.join(root, "usr/bin/lumafox-tambourloft");
    assert.equal(sh(binary, ["--version"]), VERSION_LINE);
    const out = path.join(root, "shot.png");
    assert.match(sh(binary, ["--screenshot", out]), /^screenshot: .+ \(embedded demo-playing capture, theme=github-dark\)\n$/);
    assert.ok(fs.readFileSync(out).equals(CAPTURE));
    const page = sh("man", ["-l", path.join(root, "usr/share/man/man1/lumafox-tambourloft.1.gz")], {
      env: { ...process.env, MANPAGER: "cat", PAGER: "cat", MANWIDTH: "80" },
    });
    for (const heading of ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "WINDOWS"]) {
      assert.match(page, new RegExp(`^${heading}$`, "m"), heading);
    }
    assert.match(page, /--skins DIR/);
    assert.match(page, /--media FILE/);
  });
});

// The desktop entry, as a file manager's "Open with" uses it, with no
// terminal emulator anywhere (Terminal=false): launched by gio (GLib's
// launcher) with no file, with two, with a missing one and with one that has
// no local path; and by xdg-open's generic mode (no desktop named), which
// replaces a lone field code with its one file. Each launch is one run that
// ends with its page; the runs serve from 9229 on, so this runs in a network
// namespace of its own, where nothing else can hold those ports.
describe("the desktop entry", () => {
  const root = temp("desktop");
  sh("dpkg-deb", ["-x", DEB, root]);
  const entry = path.join(root, "usr", DESKTOP_ENTRY);

  it("passes desktop-file-validate without a word", () => {
    assert.equal(sh("desktop-file-validate", [entry]), "");
    const text = fs.readFileSync(entry, "utf8");
    assert.match(text, /^Exec=lumafox-tambourloft --exit-with-page -- %F$/m);
    assert.match(text, /^Terminal=false$/m);
    assert.match(text, /^Icon=lumafox-tambourloft$/m);
    assert.ok(fs.existsSync(path.join(root, "usr/share/icons/hicolor/scalable/apps/lumafox-tambourloft.svg")));
  });

  it("gio launch and xdg-open: one run for the files chosen, the demo without one, reasons for a missing one", () => {
    const dir = temp("launch");
    const logs = path.join(dir, "logs");
    const data = path.join(dir, "data");
    const config = path.join(dir, "config");
    for (const d of [logs, path.join(data, "applications"), config]) fs.mkdirSync(d, { recursive: true });
    const video = path.join(dir, "a video.webm");
    const audio = path.join(dir, "song.MP3");
    const missing = path.join(dir, "gone.mkv");
    // A real one: xdg-open goes by what the file's bytes say it is.
    fs.copyFileSync(path.join(SOURCE, "tests/fixtures/clip.webm"), video);
    const videoSize = fs.statSync(video).size;
    fs.writeFileSync(audio, "ID3");
    fs.copyFileSync(entry, path.join(data, "applications", "lumafox-tambourloft.desktop"));
    const xdgOpen = execFileSync("sh", ["-c", "command -v xdg-open"], { encoding: "utf8" }).trim();
    // The real xdg-open opens the video; the program's call for its URL finds
    // the stand-in first on PATH (named xdg-open in a folder of its own).
    const urlBin = path.join(dir, "urlbin");
    fs.mkdirSync(urlBin);
    fs.writeFileSync(path.join(urlBin, "xdg-open"), "#!/bin/sh\nexit 0\n", { mode: 0o755 }); // no browser here
    const launch = (n, command) => `${command} > '${logs}/${n}.out' 2>&1`;
    const gio = (files) => `gio launch '${entry}' ${files.map((f) => `'${f}'`).join(" ")}`;
    // Each launch waits for its run's banner (bounded), so the runs take their ports in order.
    const waitFor = (n) =>
      `i=0; while ! grep -q 'Ctrl-C to stop' '${logs}/${n}.out' 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done`;
    const script = [
      "ip link set lo up",
      `export PATH='${urlBin}:${path.join(root, "usr/bin")}':"$PATH"`,
      "unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID",
      `export XDG_DATA_HOME='${data}' XDG_CONFIG_HOME='${config}' XDG_DATA_DIRS=/usr/share DISPLAY=:99 BROWSER=true`,
      `xdg-mime default lumafox-tambourloft.desktop video/webm`,
      launch(1, gio([])), waitFor(1),
      launch(2, gio([video, audio])), waitFor(2),
      launch(3, gio([missing])), waitFor(3),
      launch(4, gio(["http://127.0.0.1:1/remote.mp4"])), waitFor(4),
      // xdg-open waits for the program it runs (it ends with its page): in the background.
      `${launch(5, `'${xdgOpen}' '${video}'`)} &`, waitFor(5),
      "pkill -x lumafox-tambour || true", // the process's name, cut to 15 characters
    ].join("\n");
    execFileSync("unshare", ["-n", "--", "sh", "-c", script], { timeout: 90000 });
    // (xdg-open's shell says "Terminated" when the program it waits for is ended.)
    const out = (n) => fs.readFileSync(path.join(logs, `${n}.out`), "utf8").replace(/Terminated\n$/, "");
    const first = (port) =>
      `Tambour Loft Player theme=github-dark geometry=1600x1100 fullscreen=0 http://127.0.0.1:${port}/?theme=github-dark`;
    const moved = (port) => (port === 9229 ? "" : `port 9229 is in use; serving on port ${port} instead\n`);
    const escape = (text) => text.replace(/[.?()[\]]/g, "\\$&");
    // A run whose page never came may have ended by itself before the others were done.
    const ending = "(no page connected; ending\\n)?";
    const demo = (port) => new RegExp(`^${escape(moved(port) + first(port))}&alive=[0-9a-f]{32}\n\\(Ctrl-C to stop\\)\n${ending}$`);
    const media = (port, lines) =>
      new RegExp(`^${escape(moved(port) + first(port))}&media=([0-9a-f]{32})&alive=\\1\n${lines.map(escape).join("\n")}\n\\(Ctrl-C to stop\\)\n${ending}$`);
    assert.match(out(1), demo(9229));
    const videoLines = [`Media: ${video} (video/webm, ${videoSize} bytes)`, "Tracks: VP8 video 192x108, Vorbis audio"];
    assert.match(out(2), media(9230, [...videoLines, `Media: ${audio} (audio/mpeg, 3 bytes)`, "Tracks: none found (unknown)"]));
    assert.match(out(3), media(9231, [`Media: ${missing} (no such file)`]));
    assert.match(out(4), demo(9232));
    assert.match(out(5), media(9233, videoLines));
  });
});

describe("the tarball", () => {
  it("unpacks to one folder named after the package and version, holding what an install makes", () => {
    const unpacked = temp("tgz");
    sh("tar", ["xzf", TARBALL, "-C", unpacked]);
    assert.deepEqual(fs.readdirSync(unpacked), [`lumafox-tambourloft-${VERSION}`]);
    const top = path.join(unpacked, `lumafox-tambourloft-${VERSION}`);
    const installed = temp("install");
    sh("cmake", ["--install", path.join(SOURCE, "build"), "--prefix", installed, "--strip"]);
    assert.deepEqual(files(top), TREE);
    assert.deepEqual(files(installed), TREE);
    for (const file of TREE) {
      assert.ok(fs.readFileSync(path.join(top, file)).equals(fs.readFileSync(path.join(installed, file))), file);
    }
    assert.equal(sh(path.join(top, "bin/lumafox-tambourloft"), ["--version"]), VERSION_LINE);
  });
});

describe("the Windows zip", () => {
  it("holds exactly the executable, the README and the licence, and the executable serves under wine", async () => {
    assert.deepEqual(sh("unzip", ["-Z1", ZIP]).split("\n").filter(Boolean).sort(), [
      "LICENSE",
      "README.md",
      "lumafox-tambourloft.exe",
    ]);
    const unpacked = temp("zip");
    sh("unzip", ["-q", ZIP, "-d", unpacked]);
    const exe = path.join(unpacked, "lumafox-tambourloft.exe");
    const wine = {
      ...process.env,
      WINEPREFIX: path.join(SOURCE, "build-windows/wineprefix"),
      WINEDEBUG: "-all",
      DISPLAY: "",
    };
    try {
      // Without address randomisation, as the black-box suite runs wine (see tests/CMakeLists.txt).
      assert.equal(sh("setarch", ["-R", "wine", exe, "--version"], { env: wine, timeout: 60000 }).replace(/\r\n/g, "\n"), VERSION_LINE);
      const answer = await serveOnce(exe, wine);
      assert.match(answer.head, /^HTTP\/1\.1 200 OK\r\nContent-Type: text\/html; charset=utf-8\r\nContent-Length: (\d+)\r\n/);
      assert.equal(answer.bodyLength, Number(/Content-Length: (\d+)/.exec(answer.head)[1]));
    } finally {
      execFileSync("wineserver", ["-k"], { env: wine, stdio: "ignore" });
    }
  });
});

// Starts the executable under wine on a port it chooses, asks it for the
// page once, and stops it: { head, bodyLength }.
function serveOnce(exe, env) {
  return new Promise((resolve, reject) => {
    const child = spawn("setarch", ["-R", "wine", exe, "--no-open", "--port", "0"], {
      env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("no answer within 60 s"));
    }, 60000);
    let banner = "";
    let asked = false;
    child.stdout.on("data", (data) => {
      banner += data;
      const port = /http:\/\/127\.0\.0\.1:(\d+)\/[^]*\(Ctrl-C to stop\)/.exec(banner)?.[1];
      if (!port || asked) return;
      asked = true;
      const socket = net.connect(Number(port), "127.0.0.1", () => socket.write("GET / HTTP/1.1\r\n\r\n"));
      const chunks = [];
      socket.on("data", (d) => chunks.push(d));
      socket.on("error", reject);
      socket.on("close", () => {
        clearTimeout(timer);
        child.kill("SIGKILL");
        const bytes = Buffer.concat(chunks);
        const end = bytes.indexOf("\r\n\r\n") + 4;
        resolve({ head: bytes.subarray(0, end).toString("latin1"), bodyLength: bytes.length - end });
      });
    });
  });
}
