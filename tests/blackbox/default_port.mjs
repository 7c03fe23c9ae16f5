// The default port taken by another program: the next free one of a short
// list serves instead, then the system's choice; a port named on the command
// line is never replaced. Port 9229 is fixed, so these run where nothing else
// can take it meanwhile: in a network namespace of their own, with only a
// loopback device. The file runs itself there (and under wine, a wine server
// of its own there too, since wine's sockets are made by its server), so it
// runs alone, outside the black-box directory.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import net from "node:net";
import { fileURLToPath } from "node:url";
import { describe, it } from "node:test";

import { WINDOWS, answer, exchange, get, run, startServer } from "./harness.mjs";

const DEFAULT = 9229;
const FALLBACK = Array.from({ length: 20 }, (_, i) => 9230 + i);

// Listens on the loopback ports until released: { release() }.
async function hold(ports) {
  const servers = await Promise.all(
    ports.map(
      (port) =>
        new Promise((resolve, reject) => {
          const s = net.createServer();
          s.once("error", reject);
          s.listen(port, "127.0.0.1", () => resolve(s));
        }),
    ),
  );
  return { release: () => Promise.all(servers.map((s) => new Promise((r) => s.close(r)))) };
}

// The page answer from the server at the port.
async function servesPage(server) {
  const { bytes } = await server.exchange([get("/")]);
  assert.ok(bytes.equals(answer("page")), `got ${bytes.length} bytes; ${server.state()}`);
}

if (!process.env.TAMBOUR_NETNS) {
  describe("the default port", () => {
    it("in a network namespace of its own", () => {
      const wine = WINDOWS ? "wineserver -k 2>/dev/null; " : "";
      const script = `ip link set lo up || exit 1; ${wine}"$0" --test "$1"; status=$?; ${wine}exit $status`;
      // Without the runner's own context, the inner run reports as a run of its own.
      const env = { ...process.env, TAMBOUR_NETNS: "1" };
      delete env.NODE_TEST_CONTEXT;
      const inner = spawnSync("unshare", ["-n", "--", "sh", "-c", script, process.execPath, fileURLToPath(import.meta.url)], {
        env,
        encoding: "utf8",
        timeout: 300000,
      });
      assert.equal(inner.status, 0, `${inner.stdout}\n${inner.stderr}`);
    });
  });
} else {
  describe("the default port in use", () => {
    // [ports held, --quiet, the port expected to serve (null: the system's choice)]
    const CASES = [
      [[DEFAULT], false, 9230],
      [[DEFAULT], true, 9230],
      [[DEFAULT, 9230, 9231], false, 9232],
      [[DEFAULT, ...FALLBACK.slice(0, -1)], false, FALLBACK.at(-1)],
      [[DEFAULT, ...FALLBACK], false, null],
    ];
    for (const [held, quiet, expected] of CASES) {
      const what = `${held.length} port${held.length > 1 ? "s" : ""} held${quiet ? ", --quiet" : ""}`;
      it(`${what}: serves on ${expected ?? "the system's choice"} and says so`, async () => {
        const holder = await hold(held);
        try {
          const args = quiet ? ["--no-open", "--quiet"] : ["--no-open"];
          const server = await startServer(args, { port: null, probe: quiet ? expected : undefined });
          try {
            if (expected !== null) assert.equal(server.port, expected);
            else assert.ok(!held.includes(server.port) && server.port > 0, `port ${server.port}`);
            await servesPage(server);
            assert.equal(server.stderr(), `port ${DEFAULT} is in use; serving on port ${server.port} instead\n`);
            if (!quiet) assert.match(server.banner, new RegExp(`http://127\\.0\\.0\\.1:${server.port}/\\?theme=github-dark\n`));
          } finally {
            await server.stop();
          }
        } finally {
          await holder.release();
        }
      });
    }

    it("a port named on the command line is never replaced, the default one neither", async () => {
      const holder = await hold([DEFAULT]);
      try {
        for (const args of [["--port", String(DEFAULT)], [`--port=${DEFAULT}`]]) {
          const result = await run(["--no-open", ...args]);
          assert.equal(result.status, 1, args.join(" "));
          assert.equal(result.stdout, "");
          assert.match(result.stderr, /^bind\/listen: [^\n]+\n$/);
        }
      } finally {
        await holder.release();
      }
    });

    it("a restart right after a run that served takes the default port again", async () => {
      for (let round = 0; round < 2; round++) {
        const server = await startServer(["--no-open"], { port: null });
        try {
          assert.equal(server.port, DEFAULT, `round ${round}`);
          assert.equal(server.stderr(), "");
          // The server closes first, so its side of each connection waits in TIME_WAIT.
          for (let i = 0; i < 3; i++) await servesPage(server);
        } finally {
          await server.stop();
        }
      }
    });
  });
}
