#!/usr/bin/env bash
# Installs what building and testing need, from Debian's archive and from the
# npm registry (the versions in package-lock.json). Installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# The fuzz targets need clang with libclang-rt-14-dev, which holds
# libFuzzer's runtime (only a recommendation of clang, so named here). The
# package checks need lintian, dpkg-dev (dpkg-shlibdeps, for CPack), file,
# man-db and unzip.
packages=(cmake g++ make googletest libgtest-dev nodejs npm chromium firefox-esr
          g++-mingw-w64-x86-64 wine wine64 procps clang libclang-rt-14-dev
          lintian dpkg-dev file man-db groff-base unzip)
# The desktop test opens a real browser through xdg-open (xdg-utils) on a
# display of its own (xvfb); its descriptor-limit test needs prlimit (util-linux).
packages+=(xvfb xauth xdg-utils util-linux)
# The default-port tests and the desktop entry's launch run in a network
# namespace of their own (unshare from util-linux, ip from iproute2); the
# package checks validate the entry (desktop-file-utils) and launch it as a
# file manager does (gio, from libglib2.0-bin).
packages+=(iproute2 desktop-file-utils libglib2.0-bin)
# The media browser tests make a clip too large to buffer whole with ffmpeg.
packages+=(ffmpeg)
# The Windows build makes its icon from the SVG (rsvg-convert from
# librsvg2-bin, icotool from icoutils; the packages test reads the
# executable's resources with icoutils' wrestool) and its installer with
# makensis (nsis).
packages+=(librsvg2-bin icoutils nsis)
# The benchmarks (bench/run) need wrk, the two servers they are measured
# against, and valgrind; the servers are installed without starting them
# (Debian would start both on port 80).
packages+=(wrk nginx-light lighttpd valgrind)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
# The machine may carry its own node and npm; Debian's are needed only without them.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}"); missing=("${missing[@]/npm/}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep . || true))
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # While installing, no package may start a service: policy-rc.d says no.
  guard=/usr/sbin/policy-rc.d
  if [ ! -e "$guard" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$guard" && chmod 755 "$guard"
    trap 'rm -f "$guard"' EXIT
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
