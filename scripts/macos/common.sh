# Sourced by scripts/build-macos and its steps (scripts/macos/): the folders, names and helpers
# they share. The driver exports CORVANTA_MACOS_STARTED, CORVANTA_ZIG and Zig's cache folders.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Downloads, Zig and the built libraries stay outside the clone, keyed by package version and by
# the build recipe, so that a second run, even from another clone, rebuilds none of them.
cache=${CORVANTA_MACOS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvanta-macos}
out="$root/build-macos"
logs="$out/logs"
jobs=${CORVANTA_MACOS_JOBS:-$(nproc 2>/dev/null || echo 2)}
# Both slices need the same macOS at least, written once for every script and paper.
minimum=$(<"$root/scripts/macos-minimum.txt")
archs=(x86_64 arm64)
# The Debian source packages linked into the tool.
linked=(openssl curl c-ares fmtlib nlohmann-json3 zlib nghttp2 libpsl)

Say() { printf '[%4ds] %s\n' $((EPOCHSECONDS - ${CORVANTA_MACOS_STARTED:-$EPOCHSECONDS})) "$*"; }
Fail() { echo "scripts/build-macos: $*" >&2; exit 1; }

# Target ARCH: Zig's name of the slice for ARCH at the minimum macOS, as cmake/ZigMacOS.cmake
# names it; the cache keeps each target's libraries apart.
Target() {
  case $1 in
    x86_64) echo "x86_64-macos.$minimum" ;;
    arm64) echo "aarch64-macos.$minimum" ;;
    *) Fail "no macOS slice for architecture '$1'" ;;
  esac
}

# Arch TARGET: the architecture name of TARGET's slice.
Arch() {
  case $1 in
    x86_64-*) echo x86_64 ;;
    aarch64-*) echo arm64 ;;
  esac
}

# Run LOG COMMAND...: runs a step with its output in LOG; on failure shows the log's error
# lines and its end. The step runs as a background job: in an `if` condition the shell would
# ignore its errors.
Run() {
  local log=$1
  shift
  ("$@") >>"$log" 2>&1 &
  if ! wait $!; then
    { grep -E 'error:|Error [0-9]|CMake Error' "$log" | head -n 20; tail -n 10 "$log"; } >&2
    Fail "step failed: $* (log: $log)"
  fi
}
