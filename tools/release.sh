#!/usr/bin/env bash
# Makes the four release packages into one folder (default dist/): the
# Debian package and the tarball from the release build, the zip and the
# installer from the Windows build.
#
#   bash tools/release.sh [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$out"
out=$(cd "$out" && pwd)

for preset in release windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  tree=build; [ "$preset" = windows ] && tree=build-windows
  (cd "$tree" && cpack -B "$out/cpack-$preset" >/dev/null)
done
# Leave the packages alone in the folder, without CPack's working files.
for preset in release windows; do
  find "$out/cpack-$preset" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.tar.gz' -o -name '*.zip' -o -name '*-setup.exe' \) \
    -exec mv -f {} "$out/" \;
  rm -rf "$out/cpack-$preset"
done
ls -1 "$out"
