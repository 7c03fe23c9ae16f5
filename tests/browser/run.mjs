// Runs the browser suite in each browser named by TAMBOUR_BROWSERS (a comma
// list; default "chromium,firefox"): side by side on a machine of eight cores
// or more, one after the other on a smaller one. Each run's output is shown
// whole when it ends; the status is 1 when any run failed.
import { spawn } from "node:child_process";
import os from "node:os";
import { fileURLToPath } from "node:url";

const browsers = (process.env.TAMBOUR_BROWSERS || "chromium,firefox").split(",").filter(Boolean);
const cores = os.availableParallelism();
const sideBySide = cores >= 8 ? browsers.length : 1;
// Each test file drives its own browser with up to four pages at once.
const files = Math.max(1, Math.round(cores / 4 / sideBySide));
const folder = fileURLToPath(new URL(".", import.meta.url));

function runIn(browser) {
  return new Promise((resolve) => {
    const env = { ...process.env, TAMBOUR_BROWSER: browser };
    delete env.NODE_TEST_CONTEXT;
    // Each test file has a time limit of its own, well under ctest's for the suite.
    const child = spawn(process.execPath, ["--test", "--test-timeout=240000", `--test-concurrency=${files}`, folder], { env });
    const output = [];
    child.stdout.on("data", (d) => output.push(d));
    child.stderr.on("data", (d) => output.push(d));
    child.on("close", (status) => {
      process.stdout.write(`\n# ${browser}: the browser suite (${files} files at once)\n`);
      process.stdout.write(Buffer.concat(output));
      resolve(status);
    });
  });
}

let failed = false;
for (let i = 0; i < browsers.length; i += sideBySide) {
  const statuses = await Promise.all(browsers.slice(i, i + sideBySide).map(runIn));
  failed ||= statuses.some((status) => status !== 0);
}
process.exitCode = failed ? 1 : 0;
