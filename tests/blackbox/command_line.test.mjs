// The command line: exact output, exact errors, exit statuses, and what ends the walk.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";

import { BINARY, THEME_LIST, run, startServer, tempDir } from "./harness.mjs";

const USAGE =
  "Usage: lumafox-tambourloft [--theme NAME] [--geometry WxH] [--fullscreen]\n" +
  "       [--screenshot FILE.png] [--port N] [--no-open] [--verbose|--quiet] [--version]\n" +
  `Themes (20): ${THEME_LIST}\n` +
  "List themes: lumafox-tambourloft --theme\n" +
  "Self-contained: embeds the player, inherits browser codecs/drivers, no install needed.\n" +
  "Skins: --skins DIR serves the page's photo skins from DIR/KEY.jpg.\n" +
  "Media: --media FILE plays FILE in the page instead of the demo clip.\n" +
  "Subtitles: --subtitles FILE adds FILE (.srt or .vtt) to the video's subtitles.\n" +
  "Files: lumafox-tambourloft [OPTIONS] -- FILE... plays the files, or a folder's videos, in order.\n" +
  "Desktop: --exit-with-page ends the program once its page is closed.\n" +
  "Convert: --ffmpeg PATH converts what the browser cannot play (default: ffmpeg on the PATH; --no-convert: never).\n" +
  "Resume: each file goes on where it stopped, with its tracks (--no-resume: never).\n";
const VERSION = "tambourloft 1.0.0 (LUMAFOX player-499, 499/500)\n";
const LIST = `${THEME_LIST}\n`;
const invalidTheme = (value) => `invalid theme ${value}\nThemes (20): ${THEME_LIST}\n`;

// [arguments, status, stdout, stderr]
const CASES = [
  [["--help"], 0, USAGE, ""],
  [["--help", "--bogus"], 0, USAGE, ""],
  [["--version"], 0, VERSION, ""],
  [["--theme"], 0, LIST, ""],
  [["--theme", "--port", "80"], 0, LIST, ""],
  [["--theme", "-"], 0, LIST, ""],
  [["--theme", ""], 2, "", invalidTheme("")],
  [["--theme="], 2, "", invalidTheme("")],
  [["--theme", "dark"], 2, "", invalidTheme("dark")],
  [["--theme", "Nord"], 2, "", invalidTheme("Nord")],
  [["--theme", "nord "], 2, "", invalidTheme("nord ")],
  [["--theme", "solarized-dark nord"], 2, "", invalidTheme("solarized-dark nord")],
  [["--theme", "nord", "--theme=sepia"], 2, "", invalidTheme("sepia")],
  [["--theme=sepia", "--theme", "nord"], 2, "", invalidTheme("sepia")],
  [["--theme=sepia", "--help"], 2, "", invalidTheme("sepia")],
  [["--help", "--theme=sepia"], 0, USAGE, ""],
  [["--geometry"], 2, "", "--geometry needs WxH\n"],
  [["--port"], 2, "", "--port needs N\n"],
  [["--screenshot"], 2, "", "--screenshot needs FILE.png\n"],
  [["--port", "65536"], 2, "", "invalid port 65536\n"],
  [["--port=-1"], 2, "", "invalid port -1\n"],
  [["--port", " 99999999999999999999x"], 2, "", "invalid port  99999999999999999999x\n"],
  [["--port", "70000", "--help"], 2, "", "invalid port 70000\n"],
  [[""], 2, "", "unknown option \n"],
  [["flower"], 2, "", "unknown option flower\n"],
  [["-h"], 2, "", "unknown option -h\n"],
  [["--HELP"], 2, "", "unknown option --HELP\n"],
  [["--no-open", "--verbose", "--quiet", "--fullscreen", "--x"], 2, "", "unknown option --x\n"],
  [["--skins"], 2, "", "--skins needs DIR\n"],
  [["--skins", ".", "--skins"], 2, "", "--skins needs DIR\n"],
  [["--skins", "no-such-folder"], 2, "", "invalid skins folder no-such-folder\n"],
  [["--skins="], 2, "", "invalid skins folder \n"],
  [["--skins", ""], 2, "", "invalid skins folder \n"],
  [["--skins", BINARY], 2, "", `invalid skins folder ${BINARY}\n`],
  [["--skins", "--help"], 2, "", "invalid skins folder --help\n"],
  [["--skins=no-such-folder", "--help"], 2, "", "invalid skins folder no-such-folder\n"],
  [["--help", "--skins", "no-such-folder"], 0, USAGE, ""],
  [["--skins", "no-such-folder", "--skins", "."], 2, "", "invalid skins folder no-such-folder\n"],
  [["--skins", ".", "--skins=.", "--bogus"], 2, "", "unknown option --bogus\n"],
  // What the user gave is written back with the bytes a terminal acts on as \xHH.
  [["\x1b]0;owned\x07"], 2, "", "unknown option \\x1B]0;owned\\x07\n"],
  [["--theme", "\x1b[2Jnord"], 2, "", invalidTheme("\\x1B[2Jnord")],
  [["--port", "99999\u009b"], 2, "", "invalid port 99999\\xC2\\x9B\n"],
  [["--skins", "no\x1bsuch\tfolder"], 2, "", "invalid skins folder no\\x1Bsuch\\x09folder\n"],
];

describe("command line", { concurrency: true }, () => {
  for (const [args, status, stdout, stderr] of CASES) {
    it(JSON.stringify(args), async () => {
      const result = await run(args);
      assert.deepEqual(result, { status, stdout, stderr });
    });
  }
});

describe("the banner", () => {
  it("shows a geometry of any bytes with the bytes a terminal acts on as \\xHH", async () => {
    const server = await startServer(["--no-open", "--geometry", "\x1b[2J1x1"]);
    try {
      assert.match(server.banner, /^Tambour Loft Player theme=github-dark geometry=\\x1B\[2J1x1 fullscreen=0 /);
    } finally {
      await server.stop();
    }
  });
});

describe("arguments reach the program as written", () => {
  it("wildcards are not expanded into file names", async () => {
    const cwd = tempDir("glob");
    fs.writeFileSync(path.join(cwd, "a.png"), "");
    fs.writeFileSync(path.join(cwd, "b.png"), "");
    for (const pattern of ["*.png", "?.png", "*"]) {
      const result = await run([pattern], { cwd });
      assert.deepEqual(result, { status: 2, stdout: "", stderr: `unknown option ${pattern}\n` });
    }
  });
});
