#!/bin/bash
# same_as_command_line.sh - Runs the self-check, then the command line on the same inputs: every
# CSV and JSON Lines file of the self-check must be byte for byte what tirvo2-decoder writes.
#
# Arguments: the self-check, the program, the samples folder.
set -u
SELFCHECK=$1 PROGRAM=$2 SAMPLES=$3
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$SELFCHECK" "$SAMPLES" "$WORK/out" > "$WORK/said" || { cat "$WORK/said"; echo "FAIL: the self-check failed"; exit 1; }
failed=0 compared=0
for input in "$SAMPLES"/clean-pass.txt "$SAMPLES"/noisy-pass.txt "$SAMPLES"/long-pass.txt \
             "$WORK/out/decoded/beacon-lines.txt" "$WORK/out/decoded/capture-lines.txt"; do
  name=$(basename "$input" .txt)
  capture=()
  [ "$name" = capture-lines ] && capture=(--capture)
  for format in csv jsonl; do
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform \
      "$PROGRAM" --decode "$input" "${capture[@]}" --format "$format" > "$WORK/$name.$format" 2> /dev/null
    compared=$((compared + 1))
    if ! cmp -s "$WORK/$name.$format" "$WORK/out/decoded/$name.$format"; then
      echo "FAIL: $name.$format differs from the command line's"
      diff "$WORK/$name.$format" "$WORK/out/decoded/$name.$format" | head -5
      failed=1
    fi
  done
done
# Each table must give frames, or the comparison would prove little.
for name in beacon-lines capture-lines; do
  rows=$(tail -n +2 "$WORK/out/decoded/$name.csv" | wc -l)
  [ "$rows" -ge 5 ] || { echo "FAIL: $name gave only $rows frames"; failed=1; }
done
echo "compared $compared files with the command line's"
exit $failed
