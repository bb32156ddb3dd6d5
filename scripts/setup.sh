#!/usr/bin/env bash
# Installs everything the build, the tests and the examples need on Debian 12 (as root).
# QUILLET_WITH_WIN32=0 skips the Windows cross compiler and Wine.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake pkg-config git
  zlib1g-dev libgcrypt20-dev libdeflate-dev libisal-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxlsxwriter-dev xlsx2csv
  python3 python3-openpyxl python3-xlrd python3-pil python3-uno python3-xlsxwriter locales
  libspreadsheet-writeexcel-perl libole-storage-lite-perl libexcel-writer-xlsx-perl unzip
  r-cran-readxl r-cran-openxlsx
  libreoffice-calc-nogui gnumeric python3-olefile
  clang libclang-rt-dev clang-format
)
if [ "${QUILLET_WITH_WIN32:-1}" = "1" ]; then
  packages+=(g++-mingw-w64-i686 libz-mingw-w64-dev libgcrypt-mingw-w64-dev wine wine32)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "${QUILLET_WITH_WIN32:-1}" = "1" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
