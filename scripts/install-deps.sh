#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent and quick when
# everything is already there. Runs as root (or through sudo when available).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libsqlite3-dev sqlite3 nlohmann-json3-dev libfmt-dev libcli11-dev libsodium-dev
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libpcap-dev iproute2 iputils-ping
    clang-format fonts-dejavu-core tshark
    # The ThreadSanitizer build uses GCC's runtime (libtsan2, with build-essential);
    # the fuzz targets need Clang with its sanitizer and libFuzzer runtimes, and
    # llvm-symbolizer on the PATH for readable crash stacks.
    clang libclang-rt-14-dev llvm
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages present"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
