#!/usr/bin/env bash
# The whole test run: installs what the tests need, builds the Linux executable
# (with AddressSanitizer and UndefinedBehaviorSanitizer) and the Windows
# executable, and runs every test against both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash tests/install-deps.sh

# The release build, for the soak's memory figures.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-test -DTAMBOUR_TESTS=ON -DTAMBOUR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DTAMBOUR_RELEASE_BINARY="$PWD/build/lumafox-tambourloft" >/dev/null
cmake --build build-test -j "$jobs"
(cd build-test && ctest --output-on-failure -j "$jobs")

# The fuzz targets (clang, libFuzzer): the committed corpus replayed, then a
# short bounded run of each target.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTAMBOUR_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j 3)

cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake -DTAMBOUR_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows -j "$jobs"
(cd build-windows && ctest --output-on-failure)
