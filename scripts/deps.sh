#!/usr/bin/env bash
# Installs Debian packages the project needs, skipping those already there.
#   deps.sh test   - build, host and aarch64 tests, with gcc and clang
#   deps.sh bench  - also the peers of the aarch64 benchmarks (libyuv, OpenCV)
#                    and Google Benchmark for the host timings
#   deps.sh run    - the host build only
set -euo pipefail
what=${1:-test}
pkgs=(cmake ninja-build g++ libgtest-dev libcjson-dev libsimde-dev)
# The portrait tool's PNG pictures; pkg-config for the install test's consumer.
pkgs+=(libpng-dev pkg-config)
arm=0
case "$what" in
    test) arm=1; pkgs+=(clang libclang-rt-dev) ;;
    bench) arm=1; pkgs+=(clang libclang-rt-dev libbenchmark-dev) ;;
    run) ;;
    *) echo "deps.sh: unknown set '$what'" >&2; exit 2 ;;
esac
if [ "$arm" = 1 ]; then
    pkgs+=(g++-aarch64-linux-gnu qemu-user libstdc++6:arm64 libgtest-dev:arm64 libcjson-dev:arm64)
    [ "$what" = bench ] && pkgs+=(libyuv-dev:arm64 libopencv-imgproc-dev:arm64)
    pkgs+=(libpng-dev:arm64)  # the cross build builds the portrait tool too
fi
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
if [ "$arm" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
fi
echo "installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
