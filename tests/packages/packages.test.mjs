// The release packages as a user gets them: the Debian package, the tarball,
// the Windows zip and the Windows installer that tools/release.sh makes into
// TAMBOUR_PACKAGES (default build-packages). The Debian package is unpacked,
// never installed; the installer is installed and uninstalled under wine.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";

const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The banner's converter line of a media run: the first ffmpeg in an absolute
// folder of the PATH, as the program finds it; "" where there is none.
const CONVERTER = (() => {
  for (const folder of (process.env.PATH || "").split(":").filter((f) => f.startsWith("/"))) {
    try {
      fs.accessSync(path.join(folder, "ffmpeg"), fs.constants.X_OK);
      return `Converter: ${path.join(folder, "ffmpeg")}`;
    } catch {
      // not in this folder
    }
  }
  return "";
})();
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
const SETUP = path.join(PACKAGES, `lumafox-tambourloft-${VERSION}-windows-setup.exe`);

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
    // What the binary links against, as dpkg-shlibdeps finds it, and the opener of the browser.
    assert.match(field("Depends"), /^(?=.*\bxdg-utils\b)(xdg-utils|libc6 \(>= [\d.]+\)|libstdc\+\+6 \(>= [\d.]+\)|libgcc-s1 \(>= [\d.]+\))(, (xdg-utils|libc6 \(>= [\d.]+\)|libstdc\+\+6 \(>= [\d.]+\)|libgcc-s1 \(>= [\d.]+\)))*$/);
    assert.equal(field("Recommends"), "ffmpeg", "apt installs the converter by default");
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
    assert.match(page, /--ffmpeg PATH/);
  });
});

// The desktop entry, as a file manager's "Open with" uses it, with no
// terminal emulator anywhere (Terminal=false): launched by gio (GLib's
// launcher) with no file, with two, with a missing one, with one that has no
// local path and with a folder; and by xdg-open's generic mode (no desktop
// named), which replaces a lone field code with its one file. A launch
// without files is a run of its own; the first with files is the player,
// and each later one with files joins it and ends. The runs serve from 9229
// on, so this runs in a network namespace of its own, where nothing else
// can hold those ports.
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

  it("gio launch and xdg-open: one player for the files and folders chosen, the demo without one, reasons for a missing one", () => {
    const dir = temp("launch");
    const logs = path.join(dir, "logs");
    const data = path.join(dir, "data");
    const config = path.join(dir, "config");
    for (const d of [logs, path.join(data, "applications"), config]) fs.mkdirSync(d, { recursive: true });
    const video = path.join(dir, "a video.webm");
    const audio = path.join(dir, "song.MP3");
    const missing = path.join(dir, "gone.mkv");
    const folder = path.join(dir, "season");
    fs.mkdirSync(folder);
    for (const name of ["e10.webm", "e2.webm", "notes.txt"]) fs.writeFileSync(path.join(folder, name), "x");
    const runtime = path.join(dir, "runtime");
    fs.mkdirSync(runtime, { mode: 0o700 });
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
      `i=0; while ! grep -qE 'Ctrl-C to stop|^added [0-9]+ files' '${logs}/${n}.out' 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done`;
    // The player's list, asked from inside the namespace.
    const list = `token=$(sed -n 's/.*&media=\\([0-9a-f]*\\)&.*/\\1/p' '${logs}/2.out'); ` +
      `node -e 'fetch(process.argv[1]).then((a) => a.text()).then((t) => process.stdout.write(t))' "http://127.0.0.1:9230/media/$token/list" > '${logs}/list.json'`;
    const script = [
      "ip link set lo up",
      `export PATH='${urlBin}:${path.join(root, "usr/bin")}':"$PATH"`,
      "unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID",
      `export XDG_DATA_HOME='${data}' XDG_CONFIG_HOME='${config}' XDG_DATA_DIRS=/usr/share DISPLAY=:99 BROWSER=true XDG_RUNTIME_DIR='${runtime}'`,
      `xdg-mime default lumafox-tambourloft.desktop video/webm`,
      launch(1, gio([])), waitFor(1),
      launch(2, gio([video, audio])), waitFor(2),
      launch(3, gio([missing])), waitFor(3),
      launch(4, gio(["http://127.0.0.1:1/remote.mp4"])), waitFor(4),
      // xdg-open waits for the program it runs (it ends with its page): in the background.
      `${launch(5, `'${xdgOpen}' '${video}'`)} &`, waitFor(5),
      launch(6, gio([folder])), waitFor(6),
      list,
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
      new RegExp(`^${escape(moved(port) + first(port))}&media=([0-9a-f]{32})&alive=\\1\n${[...lines, CONVERTER].filter(Boolean).map(escape).join("\n")}\n\\(Ctrl-C to stop\\)\n${ending}$`);
    assert.match(out(1), demo(9229));
    const videoLines = [`Media: ${video} (video/webm, ${videoSize} bytes)`, "Tracks: VP8 video 192x108, Vorbis audio (0:05)"];
    assert.match(out(2), media(9230, [...videoLines, `Media: ${audio} (audio/mpeg, 3 bytes)`, "Tracks: none found (unknown)"]));
    const joined = (n) => `added ${n} files to the running player on port 9230\n`;
    assert.equal(out(3), joined(1));
    assert.match(out(4), demo(9231));
    assert.equal(out(5), joined(1));
    assert.equal(out(6), joined(2));
    const listed = JSON.parse(fs.readFileSync(path.join(logs, "list.json"), "utf8")).map((e) => [e.name, e.problem]);
    assert.deepEqual(listed, [
      ["a video.webm", null],
      ["song.MP3", null],
      ["gone.mkv", "no such file"],
      ["a video.webm", null],
      ["e2.webm", null],
      ["e10.webm", null],
    ]);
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
  it("holds exactly the two executables, the README and the licence, and the executable serves under wine", async () => {
    assert.deepEqual(sh("unzip", ["-Z1", ZIP]).split("\n").filter(Boolean).sort(), [
      "LICENSE",
      "README.md",
      "lumafox-tambourloft.exe",
      "lumafox-tambourloftw.exe",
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

// The installer in a wine prefix of its own, made fresh for a user named 日本,
// so that every folder the installer writes to has non-ASCII in its path.
// What Explorer itself would make of the registry cannot be seen here (it
// does not run under wine): the registry is read back as Explorer reads it.
describe("the Windows installer", () => {
  const prefix = temp("wine-setup");
  const user = "日本";
  const wine = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: "-all", DISPLAY: "", USER: user, LANG: "C.UTF-8" };
  const drive = path.join(prefix, "drive_c");
  const unix = (windowsPath) => path.join(drive, ...windowsPath.replace(/^C:\\/i, "").split("\\"));
  const run = (args, timeout = 120000) => sh("setarch", ["-R", "wine", ...args], { env: wine, timeout });
  // The folder has a space and non-ASCII; /D= is last and unquoted, as a
  // console passes it (wine would quote an argument with a space in it).
  const folder = "C:\\Program Files Of Mine\\休日 Loft";
  const classes = "HKEY_CURRENT_USER\\Software\\Classes";
  const current = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion";
  const uninstallKey = `${current}\\Uninstall\\lumafox-tambourloft`;
  const progid = `${classes}\\LumafoxTambourloft.Media`;
  const application = `${classes}\\Applications\\lumafox-tambourloftw.exe`;
  const folderVerb = `${classes}\\Directory\\shell\\lumafox-tambourloft`;
  const extensions = [".mp4", ".m4v", ".mov", ".webm", ".mkv", ".ogv", ".ogg", ".oga", ".opus", ".mp3", ".m4a", ".aac", ".flac", ".wav", ".avi", ".ts", ".m2ts", ".mts"];
  // Another program's choices, there before the install and after the uninstall.
  const foreign = [
    ["add", `${classes}\\.mp4`, "/ve", "/d", "Other.Player.mp4", "/f"],
    ["add", `${classes}\\.mp4\\OpenWithProgids`, "/v", "Other.Player.mp4", "/t", "REG_SZ", "/d", "", "/f"],
    ["add", `${classes}\\Other.Player.mp4\\shell\\open\\command`, "/ve", "/d", "other.exe \"%1\"", "/f"],
  ];
  let original;

  // The keys below KEY as { key: { name: value } }, from reg export (UTF-16,
  // which keeps non-ASCII whole; reg query writes it in the console's code page).
  function registry(key) {
    const file = path.join(prefix, "export.reg");
    try {
      run(["reg", "export", key, unixToWindows(file), "/y"]);
    } catch {
      return {}; // no such key
    }
    const text = fs.readFileSync(file).toString("utf16le").replace(/^\uFEFF/, "").replace(/\\\r?\n\s*/g, "");
    const keys = {};
    let at = null;
    for (const line of text.split(/\r?\n/)) {
      const header = /^\[(.+)\]$/.exec(line);
      if (header) keys[(at = header[1])] = {};
      const value = /^(@|"(?:[^"\\]|\\.)*")=(.*)$/.exec(line);
      if (value && at) {
        const name = value[1] === "@" ? "" : JSON.parse(value[1]);
        keys[at][name] = value[2].startsWith('"') ? JSON.parse(value[2]) : value[2];
      }
    }
    return keys;
  }
  const unixToWindows = (file) => `Z:${file.replaceAll("/", "\\")}`;
  // A command as the registry holds it, in words as the system splits it
  // (a word with a space in it stands in double quotes).
  const commandWords = (command) => {
    assert.match(command, /^("[^"]+"|[^" ]+)( ("[^"]+"|[^" ]+))*$/);
    return command.match(/"[^"]+"|[^" ]+/g).map((word) => word.replace(/^"(.*)"$/, "$1"));
  };
  const snapshot = () => ({ classes: registry(classes), uninstall: registry(`${current}\\Uninstall`), appPaths: registry(`${current}\\App Paths`) });

  before(() => {
    // First a wine server that stays for the whole suite (see
    // tests/blackbox/harness.mjs), then the prefix in the folder it serves.
    execFileSync("wineserver", ["-p"], { env: wine, stdio: "ignore" });
    execFileSync("wineboot", ["-i"], { env: wine, stdio: "ignore", timeout: 180000 });
    for (const args of foreign) run(["reg", ...args]);
    original = snapshot();
  });
  after(() => execFileSync("wineserver", ["-k"], { env: wine, stdio: "ignore" }));

  it("installs silently, without administrator rights, into the folder /D names", () => {
    // From the prefix's own drive, so that no space in the tree's path reaches the command line.
    fs.copyFileSync(SETUP, path.join(drive, path.basename(SETUP)));
    run(["cmd", "/c", `C:\\${path.basename(SETUP)} /S /D=${folder}`]);
    assert.deepEqual(fs.readdirSync(unix(folder)).sort(), [
      "LICENSE",
      "README.md",
      "lumafox-tambourloft.exe",
      "lumafox-tambourloft.ico",
      "lumafox-tambourloftw.exe",
      "uninstall.exe",
    ]);
    // The console program for the command line, the windowless one for the
    // desktop: the subsystem in each one's PE optional header (3 console, 2 windows).
    const subsystem = (file) => {
      const bytes = fs.readFileSync(file);
      const pe = bytes.readUInt32LE(0x3c);
      assert.equal(bytes.toString("latin1", pe, pe + 4), "PE\0\0");
      return bytes.readUInt16LE(pe + 24 + 68);
    };
    assert.equal(subsystem(unix(`${folder}\\lumafox-tambourloft.exe`)), 3);
    assert.equal(subsystem(unix(`${folder}\\lumafox-tambourloftw.exe`)), 2);
    assert.ok(fs.readFileSync(unix(`${folder}\\README.md`)).equals(fs.readFileSync(path.join(SOURCE, "README.md"))));
    const exe = unix(`${folder}\\lumafox-tambourloft.exe`);
    assert.equal(run([exe, "--version"]).replace(/\r\n/g, "\n"), VERSION_LINE);
    // The Start menu shortcut, in this user's own menu, starts the installed
    // program in its folder (the shell link holds both paths as UTF-16 text).
    const menu = path.join(drive, "users", user, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs");
    const link = fs.readFileSync(path.join(menu, "Tambour Loft Player.lnk"));
    const linkText = link.toString("utf16le") + link.subarray(1).toString("utf16le");
    assert.ok(linkText.includes(`${folder}\\lumafox-tambourloftw.exe\0`), "the shortcut's program: the windowless one");
    assert.ok(linkText.includes(`${folder}\0`), "the shortcut's folder");
    // The icon holds the sizes Windows asks for, 16 to 256 pixels, and the
    // executable carries it too, with the name "Open with" shows it under.
    const sizes = (listing) => [...listing.matchAll(/--width=(\d+) --height=\1 /g)].map((m) => Number(m[1]));
    const icon = unix(`${folder}\\lumafox-tambourloft.ico`);
    assert.deepEqual(sizes(sh("icotool", ["-l", icon])), [16, 24, 32, 48, 64, 128, 256]);
    const carried = execFileSync("wrestool", ["-x", "-t14", exe]);
    assert.ok(carried.subarray(0, fs.statSync(icon).size).equals(fs.readFileSync(icon)));
    // Each string of the version record: its name, padding, its value.
    const version = execFileSync("wrestool", ["-x", "--raw", "-t16", exe]).toString("utf16le");
    for (const [name, value] of [["FileDescription", "Tambour Loft Player"], ["FileVersion", VERSION], ["ProductVersion", VERSION]]) {
      assert.equal(new RegExp(`${name}\0+([^\0]*)\0`).exec(version)?.[1], value, name);
    }
  });

  it("offers the windowless program in Open with for each media extension and for folders, takes no extension's default, and is in Apps & features", () => {
    const keys = registry(classes);
    const command = `"${folder}\\lumafox-tambourloftw.exe" --exit-with-page -- "%1"`;
    const icon = `"${folder}\\lumafox-tambourloftw.exe",0`;
    assert.deepEqual(keys[progid], { "": "Tambour Loft Player media" });
    assert.deepEqual(keys[`${progid}\\DefaultIcon`], { "": icon });
    assert.deepEqual(keys[`${progid}\\shell\\open\\command`], { "": command });
    assert.deepEqual(keys[application], { FriendlyAppName: "Tambour Loft Player" });
    assert.deepEqual(keys[`${application}\\DefaultIcon`], { "": icon });
    assert.deepEqual(keys[`${application}\\shell\\open\\command`], { "": command });
    assert.deepEqual(keys[folderVerb], { "": "Play with Tambour Loft Player", Icon: icon });
    assert.deepEqual(keys[`${folderVerb}\\command`], { "": command });
    assert.deepEqual(Object.keys(keys[`${application}\\SupportedTypes`]).sort(), [...extensions].sort());
    for (const extension of extensions) {
      const offered = keys[`${classes}\\${extension}\\OpenWithProgids`] || {};
      assert.equal(offered["LumafoxTambourloft.Media"], "hex(0):", extension);
      assert.deepEqual(keys[`${classes}\\${extension}`], original.classes[`${classes}\\${extension}`] || {}, `${extension}'s default`);
    }
    assert.equal(keys[`${classes}\\.mp4\\OpenWithProgids`]["Other.Player.mp4"], "");
    assert.deepEqual(registry(`${current}\\App Paths\\lumafox-tambourloft.exe`)[`${current}\\App Paths\\lumafox-tambourloft.exe`], {
      "": `${folder}\\lumafox-tambourloftw.exe`,
      Path: folder,
    });
    const entry = registry(uninstallKey)[uninstallKey];
    const size = parseInt(/^dword:([0-9a-f]{8})$/.exec(entry.EstimatedSize)[1], 16);
    const installed = fs.readdirSync(unix(folder)).reduce((sum, name) => sum + fs.statSync(path.join(unix(folder), name)).size, 0);
    assert.ok(Math.abs(size - installed / 1024) <= 8, `EstimatedSize ${size} KiB for ${installed} bytes`);
    assert.deepEqual(entry, {
      DisplayName: "Tambour Loft Player",
      DisplayVersion: VERSION,
      Publisher: "Lumafox",
      DisplayIcon: `${folder}\\lumafox-tambourloft.ico`,
      InstallLocation: folder,
      EstimatedSize: entry.EstimatedSize,
      UninstallString: `"${folder}\\uninstall.exe"`,
      QuietUninstallString: `"${folder}\\uninstall.exe" /S`,
      NoModify: "dword:00000001",
      NoRepair: "dword:00000001",
    });
  });

  // As Explorer runs it: the command read back from the registry, the file
  // put for %1; --no-open --port 0 go right after the program. The run ends
  // by itself once its one page has come and gone (the test hook shortens
  // the waits to 4 s after the page and 24 s for the first page to come),
  // so nothing is killed.
  for (const name of ["holiday clip.mp4", "休日.mp4"]) {
    it(`the registered command plays ${name}: its banner names the file, its media route serves it, it ends with its page`, async () => {
      const video = `C:\\videos\\${name}`;
      fs.mkdirSync(unix("C:\\videos"), { recursive: true });
      execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1",
        "-c:v", "libx264", "-pix_fmt", "yuv420p", unix(video)]);
      const bytes = fs.readFileSync(unix(video));
      const command = registry(`${progid}\\shell\\open\\command`)[`${progid}\\shell\\open\\command`][""];
      const [program, ...args] = commandWords(command).map((word) => (word === "%1" ? video : word));
      const child = spawn("setarch", ["-R", "wine", program, "--no-open", "--port", "0", ...args], {
        env: { ...wine, TAMBOUR_TEST_ALIVE_MS: "4000" },
        stdio: ["ignore", "pipe", "pipe"],
      });
      let out = "";
      let err = "";
      child.stdout.on("data", (d) => (out += d));
      child.stderr.on("data", (d) => (err += d));
      const ended = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
      const timer = setTimeout(() => child.kill("SIGKILL"), 90000);
      try {
        for (let i = 0; i < 600 && !/\(Ctrl-C to stop\)/.test(out); i++) await new Promise((r) => setTimeout(r, 100));
        assert.match(out, new RegExp(`\nMedia: ${video.replace(/[\\.()]/g, "\\$&")} \\(video/mp4, ${bytes.length} bytes\\)\r?\nTracks: H.264 video 64x48 \\(0:01\\)\r?\n`));
        const port = Number(/127\.0\.0\.1:(\d+)\//.exec(out)[1]);
        const token = /&media=([0-9a-f]{32})&alive=\1/.exec(out)[1];
        const host = `Host: 127.0.0.1:${port}\r\n`;
        const media = await exchange(port, `GET /media/${token} HTTP/1.1\r\n${host}Connection: close\r\n\r\n`);
        const end = media.indexOf("\r\n\r\n") + 4;
        assert.match(media.subarray(0, end).toString("latin1"), /^HTTP\/1\.1 200 OK\r\nContent-Type: video\/mp4\r\n/);
        assert.ok(media.subarray(end).equals(bytes));
        // The page comes (its alive stream) and goes: the run ends.
        const page = await exchange(port, `GET /media/${token}/alive HTTP/1.1\r\n${host}\r\n`, ": alive\n\n");
        assert.match(page.toString("latin1"), /^HTTP\/1\.1 200 OK\r\n/);
        assert.equal(await ended, 0);
        assert.equal(err, "");
      } finally {
        clearTimeout(timer);
        child.kill("SIGKILL");
      }
    });
  }

  // As Explorer runs the command for two files chosen together: two runs at
  // once, one the player and the other joining it, which ends with its line.
  it("two registered-command runs at once make one player with both files", async () => {
    const command = registry(`${progid}\\shell\\open\\command`)[`${progid}\\shell\\open\\command`][""];
    fs.mkdirSync(unix("C:\\videos"), { recursive: true });
    const videos = ["C:\\videos\\one.webm", "C:\\videos\\two.webm"];
    for (const video of videos) fs.copyFileSync(path.join(SOURCE, "tests/fixtures/clip.webm"), unix(video));
    const runs = videos.map((video) => {
      const [program, ...args] = commandWords(command).map((word) => (word === "%1" ? video : word));
      const child = spawn("setarch", ["-R", "wine", program, "--no-open", "--port", "0", ...args], {
        env: { ...wine, TAMBOUR_TEST_ALIVE_MS: "4000" },
        stdio: ["ignore", "pipe", "pipe"],
      });
      const started = { child, out: "", ended: new Promise((resolve) => child.on("exit", (code) => resolve(code))) };
      child.stdout.on("data", (d) => (started.out += d));
      return started;
    });
    const timer = setTimeout(() => runs.forEach((r) => r.child.kill("SIGKILL")), 120000);
    try {
      const settled = () => runs.some((r) => /\(Ctrl-C to stop\)/.test(r.out)) && runs.some((r) => /^added 1 files/m.test(r.out));
      for (let i = 0; i < 900 && !settled(); i++) await new Promise((r) => setTimeout(r, 100));
      const player = runs.find((r) => /\(Ctrl-C to stop\)/.test(r.out));
      const joiner = runs.find((r) => r !== player);
      assert.ok(player && joiner, runs.map((r) => r.out).join(" / "));
      const port = Number(/127\.0\.0\.1:(\d+)\//.exec(player.out)[1]);
      assert.equal(joiner.out.replace(/\r\n/g, "\n"), `added 1 files to the running player on port ${port}\n`);
      assert.equal(await joiner.ended, 0);
      const token = /&media=([0-9a-f]{32})&alive=\1/.exec(player.out)[1];
      const host = `Host: 127.0.0.1:${port}\r\n`;
      const list = (await exchange(port, `GET /media/${token}/list HTTP/1.1\r\n${host}Connection: close\r\n\r\n`)).toString("utf8");
      const names = JSON.parse(list.slice(list.indexOf("\r\n\r\n") + 4)).map((entry) => entry.name).sort();
      assert.deepEqual(names, ["one.webm", "two.webm"]);
      const page = await exchange(port, `GET /media/${token}/alive HTTP/1.1\r\n${host}\r\n`, ": alive\n\n");
      assert.match(page.toString("latin1"), /^HTTP\/1\.1 200 OK\r\n/);
      assert.equal(await player.ended, 0);
    } finally {
      clearTimeout(timer);
      runs.forEach((r) => r.child.kill("SIGKILL"));
    }
  });

  it("the windowless program tells a start failure in a message box (read by the test hook)", async () => {
    const taken = net.createServer();
    await new Promise((resolve) => taken.listen(0, "127.0.0.1", resolve));
    const log = path.join(prefix, "messages.log");
    try {
      const exe = unix(`${folder}\\lumafox-tambourloftw.exe`);
      const result = spawnSync("setarch", ["-R", "wine", exe, "--no-open", "--port", String(taken.address().port)], {
        env: { ...wine, TAMBOUR_MESSAGE_LOG: unixToWindows(log) },
        encoding: "utf8",
        timeout: 60000,
      });
      assert.equal(result.status, 1);
      assert.equal(result.stderr, "", "nothing on standard error: it goes to the box");
      assert.equal(fs.readFileSync(log, "utf8"), "bind/listen: Winsock error 10048\n");
    } finally {
      taken.close();
    }
  });

  it("the quiet uninstaller takes away every file and key it wrote, and only those", async () => {
    const quiet = registry(uninstallKey)[uninstallKey].QuietUninstallString;
    // It copies itself away and returns at once; the copy does the work.
    run(commandWords(quiet));
    const gone = () => !fs.existsSync(unix(folder)) && !(uninstallKey in registry(uninstallKey));
    for (let i = 0; i < 300 && !gone(); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(!fs.existsSync(unix(folder)), `left: ${fs.existsSync(unix(folder)) && fs.readdirSync(unix(folder))}`);
    assert.ok(!fs.existsSync(path.join(unix(folder), "..")) || fs.readdirSync(path.join(unix(folder), "..")).length === 0);
    const menu = path.join(drive, "users", user, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs");
    assert.ok(!fs.existsSync(path.join(menu, "Tambour Loft Player.lnk")));
    assert.deepEqual(snapshot(), original);
  });
});

// One request on its own connection: the bytes until the server closes it,
// or until they hold ENOUGH (then this side closes).
function exchange(port, request, enough) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, "127.0.0.1", () => socket.write(request));
    const chunks = [];
    const timer = setTimeout(() => socket.destroy(new Error("no whole answer within 30 s")), 30000);
    socket.on("data", (d) => {
      chunks.push(d);
      if (enough && Buffer.concat(chunks).includes(enough)) socket.end();
    });
    socket.on("error", (error) => (clearTimeout(timer), reject(error)));
    socket.on("close", () => (clearTimeout(timer), resolve(Buffer.concat(chunks))));
  });
}
