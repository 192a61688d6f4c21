#!/usr/bin/env bash
# Installs the build tools and libraries the project needs, when they are missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev nlohmann-json3-dev libpng-dev chromium dpkg-dev man-db)
# The browser test drives Chromium with puppeteer-core from npm; Node.js comes from the distribution
# when none is installed.
command -v node >/dev/null 2>&1 || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

# puppeteer-core at the version the lock file names, into tests/web/node_modules.
web=$(cd "$(dirname "$0")/../tests/web" && pwd)
if command -v npm >/dev/null 2>&1 && [ ! -d "$web/node_modules/puppeteer-core" ]; then
  echo "Installing puppeteer-core for the browser test"
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error) || echo "puppeteer-core could not be installed; the browser test will be skipped"
fi
