#!/usr/bin/env bash
# The whole test run: installs what the tests need, builds the release
# executable, the Linux executable with AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets and the Windows executable, and
# runs every test against them, the packages included.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash tests/install-deps.sh

# The release build: the soak's memory figures and the packages come from it.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"

# The fuzz targets (clang, libFuzzer): the committed corpus replayed, then a
# short bounded run of each target.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
ctest --preset fuzz

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows

# The benchmarks in their short mode: only that every part still works; no
# figure is judged, and nothing tracked is written.
bench/run --short

# The three packages, made as a release is made, then checked.
bash tools/release.sh build-packages
node --test --test-timeout=420000 tests/packages/
