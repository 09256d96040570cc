#!/bin/bash
# test-windows.sh - Builds the self-check twice, for Linux with g++ and as a static Windows program
# with Debian's mingw-w64 cross compiler, runs the Windows one under Wine in a throwaway prefix,
# and requires both to pass and to write the same rows byte for byte.
#
# Argument: the folder for the two programs and their outputs (default build-windows).
set -eu
SRC=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-build-windows}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
cd "$SRC"

# The plain C++ layers and each system's form of the platform files; no toolkit, no libsndfile.
common=(decoder/*.cpp input/*.cpp selfcheck/main.cpp selfcheck/decode_outputs.cpp selfcheck/platform_checks.cpp)
flags=(-std=c++20 -O2 -Wall -Wextra -ffp-contract=off -I"$SRC")
stale() { [ ! -e "$1" ] || [ -n "$(find decoder input platform selfcheck -newer "$1" -name '*.[ch]*' -print -quit)" ]; }
pids=()
if stale "$OUT/tirvo2-selfcheck"; then
  g++ "${flags[@]}" "${common[@]}" platform/file_access.cpp platform/*_posix.cpp -o "$OUT/tirvo2-selfcheck" & pids+=($!)
fi
if stale "$OUT/tirvo2-selfcheck.exe"; then
  x86_64-w64-mingw32-g++-posix "${flags[@]}" -static -static-libgcc -static-libstdc++ \
    "${common[@]}" platform/file_access.cpp platform/*_windows.cpp -o "$OUT/tirvo2-selfcheck.exe" & pids+=($!)
fi
for pid in "${pids[@]}"; do wait "$pid" || { echo "test-windows: a build of the self-check failed"; exit 1; }; done

failed=0
rm -rf "$OUT/linux" "$OUT/windows"
if ! "$OUT/tirvo2-selfcheck" samples "$OUT/linux" > "$OUT/linux.txt"; then
  cat "$OUT/linux.txt"
  echo "FAIL: the Linux self-check"
  failed=1
fi

# Headless Wine in a prefix of its own, removed afterwards.
prefix=$(mktemp -d)
trap 'WINEPREFIX="$prefix" "$WINESERVER" -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
start=$(date +%s)
if ! WINEPREFIX="$prefix" WINEDEBUG=-all "$WINE" "$OUT/tirvo2-selfcheck.exe" samples "$OUT/windows" \
     > "$OUT/windows.txt" 2> "$OUT/wine-errors.txt"; then
  cat "$OUT/windows.txt" "$OUT/wine-errors.txt"
  echo "FAIL: the Windows self-check under Wine"
  failed=1
fi
WINEPREFIX="$prefix" "$WINESERVER" -w
echo "test-windows: Wine ran the self-check in $(( $(date +%s) - start )) s"
grep -E '^(FAIL|skipped)' "$OUT/windows.txt" || true

# The same rows from both builds, and a name in three scripts as the system wrote it.
if ! diff -r "$OUT/linux/decoded" "$OUT/windows/decoded"; then
  echo "FAIL: the Windows build wrote other rows than the Linux build"
  failed=1
fi
if [ ! -f "$OUT/windows/platform/Überflug/pass-Ω-パス.txt" ]; then
  echo "FAIL: the Windows build did not write the file named in three scripts"
  failed=1
fi
[ "$(ls "$OUT/linux/decoded" | wc -l)" -ge 12 ] || { echo "FAIL: the self-check wrote too few files"; failed=1; }
[ $failed -eq 0 ] && echo "test-windows: both builds passed and wrote the same $(ls "$OUT/linux/decoded" | wc -l) files"
exit $failed
