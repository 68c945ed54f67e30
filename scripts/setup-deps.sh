#!/usr/bin/env bash
# Installs everything the launcher needs to build, run and test on Debian 12.
# Idempotent: only missing packages are installed, so a second run takes seconds.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libarchive-dev
  libbrotli-dev brotli libre2-dev libutf8proc-dev libfmt-dev zlib1g-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  openssl curl python3 default-jdk-headless
  libarchive-tools clang-format
  chromium xvfb xauth imagemagick
)

missing=()
# Node and npm build the page. Debian's come in when either command is missing; a node
# that is already on the machine (from wherever) is left alone.
if ! command -v node >/dev/null 2>&1; then
  APT_PACKAGES+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  if dpkg-query -W -f='${Status}' nodejs 2>/dev/null | grep -q 'install ok installed'; then
    APT_PACKAGES+=(npm)
  else
    echo "setup: npm is missing beside $(command -v node); install the npm that belongs to that node" >&2
    exit 1
  fi
fi
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page build and browser tests: pinned by ui/package-lock.json.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$here/ui/package-lock.json" ]; then
  if [ ! -d "$here/ui/node_modules" ] || [ "$here/ui/package-lock.json" -nt "$here/ui/node_modules/.package-lock.json" ]; then
    echo "setup: installing page dependencies"
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
