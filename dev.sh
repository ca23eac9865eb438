#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One entry point for a fresh Debian machine:
#   ./dev.sh run    install what is missing, build, start Chromata
#   ./dev.sh test   install what is missing, build, run every test (normal build, sanitizer builds, a
#                   bounded fuzz run, threads under ThreadSanitizer), with a private Xvfb for X tests
#   ./dev.sh bench  install what is missing, build, run the benchmarks
#   ./dev.sh package  install what is missing, build the programs, write build/chromata_VERSION_ARCH.deb
#                     (signed by its maintainer: DEBFULLNAME and DEBEMAIL, or -DCHROMATA_MAINTAINER)
#   ./dev.sh fuzz [SECONDS]   a longer fuzz run of the picture reader, the rule language and the survey's
#                             readers (default 600 s each)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# What building and starting the window needs: all that `run` installs.
RUN_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    qt6-image-formats-plugins qt6-charts-dev libqt6opengl6-dev
    libavcodec-dev libavformat-dev libavutil-dev libswscale-dev zlib1g-dev
    fonts-wine fonts-dejavu-core
)
# The rest, for the tests, the fuzzer, the benchmark and the package. No name carries a release's
# version where a version-free one exists (libclang-rt-dev), so the list is meant to hold on Debian 13
# as on Debian 12, where it is tested.
TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev
    libxcb1-dev xvfb xauth
    help2man desktop-file-utils appstream dpkg-dev file lintian
    slurm-wlm munge parallel python3-yaml
    pybind11-dev python3-dev python3-numpy python3-pytest python3-nbclient python3-ipykernel
    python3-matplotlib python3-pandas python3-nbformat
)
PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}")

# Each line says how long the script has run, so a log shows what each stage took.
say() { printf '\033[1m==> %s\033[0m (%d:%02d)\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }
die() { printf 'dev.sh: %s\n' "$*" >&2; exit 1; }

install_missing() {  # install_missing [PACKAGE...]: those given, or all of PACKAGES
    local missing=() p
    [ $# -gt 0 ] || set -- "${PACKAGES[@]}"
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || die "need root or sudo to install: ${missing[*]}"
        sudo=(sudo)
    fi
    command -v apt-get >/dev/null || die "apt-get not found: this script installs Debian packages (${missing[*]})"
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq || die "apt-get update failed; cannot install ${missing[*]}"
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
        || die "apt-get install failed for: ${missing[*]}"
}

build() {  # build PRESET
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

start_xvfb() {  # starts a private X server and exports DISPLAY; stopped when the script exits
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null || true
    done
    die "could not start Xvfb"
}

cmd=${1:-}
case "$cmd" in
run)
    install_missing "${RUN_PACKAGES[@]}"
    cmake --preset default >/dev/null
    cmake --build --preset default --target chromata
    exec ./build/chromata
    ;;
test)
    install_missing
    start_xvfb
    say "Build and test (optimised)"
    build default
    ctest --preset default -j2
    say "Fuzz the picture path (40 s), the rule language (20 s) and the survey's readers (10 s)"
    build fuzz
    scripts/fuzz-picture.sh 40
    scripts/fuzz-rule.sh 20
    scripts/fuzz-survey.sh 10
    say "Build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
    build asan
    ctest --preset asan -j2
    say "Build and test what starts threads (ThreadSanitizer)"
    build tsan
    ctest --preset tsan -j2
    ;;
bench)
    install_missing
    build default
    shift
    ./build/chromata-bench "$@"
    # The Python module's marks, when it was built (python/benchmark.py).
    if compgen -G 'build/python/chromata.*.so' >/dev/null; then
        say "The Python module against its marks"
        PYTHONPATH=build/python /usr/bin/python3 python/benchmark.py --runner build/chromata-run
    fi
    ;;
package)
    install_missing
    cmake --preset default >/dev/null
    # The maintainer is whoever builds the package: checked before the build, by the rule cpack uses.
    maintainer=$(sed -n 's/^CHROMATA_MAINTAINER:STRING=//p' build/CMakeCache.txt)
    if ! cmake -D CHROMATA_MAINTAINER="$maintainer" -P packaging/Maintainer.cmake 2>&1 | sed -n 's/^  //p' >&2; then
        die "no package made: it needs its maintainer (above)"
    fi
    cmake --build --preset default --target chromata-runtime
    (cd build && cpack)
    say "Install with: sudo apt install $(ls -t ./build/chromata_*.deb | head -n 1)"
    ;;
fuzz)
    install_missing
    build fuzz
    scripts/fuzz-picture.sh "${2:-600}"
    scripts/fuzz-rule.sh "${2:-600}"
    scripts/fuzz-survey.sh "${2:-600}"
    ;;
*)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
