#!/bin/bash
# cli_test.sh - Runs the installed tirvo2-decoder as a user would from a shell: decoding
# logs and captures to CSV and JSON Lines, standard input, errors, no display, following.
#
# Arguments: the build folder, a prefix to install into, the test data folder, the samples folder,
# the tool that writes a synthetic pass as a recording or raw samples.
set -u
BUILD=$1 PREFIX=$2 DATA=$3 SAMPLES=$4 MAKE_PASS=$5
rm -rf "$PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" > /dev/null || { echo "install failed"; exit 1; }
PROGRAM=$PREFIX/bin/tirvo2-decoder
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
passed=0 failed=0

check() {  # check NAME COMMAND...: the command must succeed
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}
# As a user's shell runs it: no display, no platform plugin to be had.
run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform "$PROGRAM" "$@"; }

# A log to CSV and JSON Lines, byte for byte against values worked out apart from the program.
run --decode "$DATA/known-pass.txt" > "$WORK/out.csv"; rc=$?
check "log to CSV exits 0" test $rc -eq 0
check "log to CSV, byte for byte" cmp -s "$WORK/out.csv" "$DATA/cli/known-pass.csv"
run --decode "$DATA/known-pass.txt" --format jsonl > "$WORK/out.jsonl"
check "log to JSON Lines, byte for byte" cmp -s "$WORK/out.jsonl" "$DATA/cli/known-pass.jsonl"
check "JSON Lines parse as JSON" python3 -c "import json,sys; [json.loads(l) for l in open(sys.argv[1])]" "$WORK/out.jsonl"

# Standard input, and --output written in full.
run --decode - < "$DATA/known-pass.txt" > "$WORK/stdin.csv"
check "standard input" cmp -s "$WORK/stdin.csv" "$DATA/cli/known-pass.csv"
run --decode "$DATA/known-pass.txt" --output "$WORK/written.csv"
check "--output" cmp -s "$WORK/written.csv" "$DATA/cli/known-pass.csv"
check "--output leaves no temporary file" test "$(ls -A "$WORK" | grep -c written)" -eq 1

# More than 100 frames: every one comes out, numbered on.
frames=$(run --decode "$SAMPLES/long-pass.txt" | tail -n +2 | wc -l)
expected=$(grep -ci 'tirvo\|qz9qxv' "$SAMPLES/long-pass.txt")
check "more than 100 frames ($frames)" test "$frames" -gt 100 -a "$frames" -eq "$expected"
check "the last frame's number" test "$(run --decode "$SAMPLES/long-pass.txt" | tail -1 | cut -d, -f1)" = "$frames"

# A capture with stamps: UTC times and the lines the beacons ended on. A
# stamp dates only what ends within a minute's characters after it; the
# garbled beacon (TIRV0) is counted.
run --decode "$DATA/captures/fldigi-pass.txt" --capture 2> "$WORK/err" | tail -n +2 | cut -d, -f1,20,21 | tr -d '\r' > "$WORK/times"
printf '1,2026-12-13T10:15Z,4\n2,2026-12-13T10:15Z,4\n3,,4\n4,2026-12-13T10:16Z,6\n' > "$WORK/times.expected"
check "capture times and lines" cmp -s "$WORK/times" "$WORK/times.expected"
check "garbled beacons counted" grep -q '^tirvo2-decoder: 1 garbled beacons' "$WORK/err"
# The same capture read as a log finds no beacon after the first of a line,
# and says that --capture was meant.
check "a capture read as a log" test "$(run --decode "$DATA/captures/fldigi-pass.txt" 2> "$WORK/err" | wc -l)" -eq 1
check "a capture read as a log is told" grep -q 'try again with --capture' "$WORK/err"

# Bad bytes and an endless line are input like any other.
{ head -c 3000000 /dev/zero | tr '\0' 'A'; printf '\r\n\0\377 9C B9 B8 B6 80 D0 8 4 2\n9CB9B8B680D0842'; } > "$WORK/odd.txt"
check "odd input: one frame, on line 3" test "$(run --decode "$WORK/odd.txt" | tail -n +2 | cut -d, -f1,21 | tr -d '\r')" = "1,3"

# Errors: a missing file (exit 1, nothing written), a bad option (exit 2), the output over the input.
run --decode "$WORK/missing.txt" --output "$WORK/never.csv" 2> "$WORK/err"; rc=$?
check "missing file exits 1" test $rc -eq 1
check "missing file is named" grep -q "missing.txt: No such file" "$WORK/err"
check "nothing written for a missing file" test ! -e "$WORK/never.csv"
run --decode "$DATA/known-pass.txt" --bogus > /dev/null 2>&1; rc=$?
check "bad option exits 2" test $rc -eq 2
run --decode "$DATA/known-pass.txt" --format xml > /dev/null 2>&1; rc=$?
check "bad format exits 2" test $rc -eq 2
run --format csv > /dev/null 2>&1; rc=$?
check "no --decode exits 2" test $rc -eq 2
# Decided before any window: one dash, a repeated option, a wrong number.
run -decode "$DATA/known-pass.txt" > /dev/null 2> "$WORK/err"; rc=$?
check "one-dash option exits 2" test $rc -eq 2
check "one-dash option is named" grep -q "unknown option '-decode'" "$WORK/err"
run --decode "$DATA/known-pass.txt" --decode "$WORK/other.txt" > /dev/null 2> "$WORK/err"; rc=$?
check "repeated option exits 2" test $rc -eq 2
run --decode x --capture --submit http://127.0.0.1:1/ --source DL1ABC --latitude nan --longitude 13 --norad 1 > /dev/null 2> "$WORK/err"; rc=$?
check "--latitude nan exits 2" test $rc -eq 2
check "--latitude nan is named" grep -q 'latitude nan is not a finite number' "$WORK/err"
# Output targets: /dev/stdout written as it is, a folder refused.
run --decode "$DATA/known-pass.txt" --output /dev/stdout > "$WORK/devstdout.csv"; rc=$?
check "--output /dev/stdout" test $rc -eq 0 -a -L /dev/stdout
check "--output /dev/stdout, byte for byte" cmp -s "$WORK/devstdout.csv" "$DATA/cli/known-pass.csv"
mkdir "$WORK/folder"
run --decode "$DATA/known-pass.txt" --output "$WORK/folder" > /dev/null 2>&1; rc=$?
check "--output to a folder exits 1" test $rc -eq 1 -a -d "$WORK/folder"
cp "$DATA/known-pass.txt" "$WORK/log.txt"
run --decode "$WORK/log.txt" --output "$WORK/./log.txt" 2> /dev/null; rc=$?
check "output over the input exits 2" test $rc -eq 2
check "the input is left whole" cmp -s "$WORK/log.txt" "$DATA/known-pass.txt"
run --decode "$WORK" > /dev/null 2>&1; rc=$?
check "a folder exits 1" test $rc -eq 1
check "--help exits 0" run --help > /dev/null
check "--version" test "$(run --version)" = "tirvo2-decoder 0.1.0"

# --follow: a writer appends a beacon at a time; each frame comes out as it
# arrives, and an interrupt ends the run with status 0.
: > "$WORK/capture.txt"
# Started directly (not through a function) so that $! is the program itself.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=no-such-platform "$PROGRAM" \
  --decode "$WORK/capture.txt" --capture --follow > "$WORK/followed.csv" &
follower=$!
for first in 10 11 12; do
  sleep 0.3
  printf 'RX (2026-12-13 10:15Z): QZ9QXV TIRVO %s B9 B8 B6 80 D0 8 4 2\n' $first >> "$WORK/capture.txt"
done
for _ in $(seq 50); do [ "$(wc -l < "$WORK/followed.csv")" -ge 4 ] && break; sleep 0.1; done
check "frames while following" test "$(wc -l < "$WORK/followed.csv")" -eq 4
kill -INT $follower
for _ in $(seq 50); do kill -0 $follower 2> /dev/null || break; sleep 0.1; done
kill -KILL $follower 2> /dev/null
wait $follower; rc=$?
check "interrupted follow exits 0" test $rc -eq 0
check "followed frames in order" test "$(tail -n +2 "$WORK/followed.csv" | cut -d, -f2 | tr '\n' ' ')" = "0.256 0.272 0.288 "

# "tirvo2-decoder FILE" starts the window and opens FILE as File > Open does:
# its header file appears beside it.
cp "$DATA/known-pass.txt" "$WORK/opened.txt"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)} "$PROGRAM" "$WORK/opened.txt" 2> /dev/null &
window=$!
for _ in $(seq 100); do [ -s "$WORK/opened.info" ] && break; sleep 0.1; done
kill $window 2> /dev/null; wait $window 2> /dev/null
check "a file given to the window is opened" test -s "$WORK/opened.info"

# Sharing by SiDS with a server of the test's own: every timed frame once, a
# refusal gives status 3, frames without a time are only counted.
cat > "$WORK/server.py" <<'PY'
import http.server, sys, urllib.parse
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        with open(sys.argv[2], 'ab') as log:
            log.write(body + b'\n')
        frame = bytes.fromhex(urllib.parse.parse_qs(body.decode())['frame'][0])
        status = 400 if b'A0 B9' in frame else 201
        self.send_response(status)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'{}')
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
open(sys.argv[1], 'w').write(str(server.server_address[1]))
server.serve_forever()
PY
python3 "$WORK/server.py" "$WORK/port" "$WORK/requests" &
server=$!
for _ in $(seq 50); do [ -s "$WORK/port" ] && break; sleep 0.1; done
share() {
  XDG_DATA_HOME=$WORK/data run --decode "$1" --capture --submit "http://127.0.0.1:$(cat "$WORK/port")/api/telemetry/" \
    --source dl1abc --latitude 52.52 --longitude 13.4 --norad 99999 "${@:2}"
}
share "$DATA/captures/fldigi-newer.txt" > "$WORK/shared.csv" 2> "$WORK/share-err"; rc=$?
check "shared capture exits 0" test $rc -eq 0
check "the output goes on as without --submit" test "$(wc -l < "$WORK/shared.csv")" -eq 4
# The third beacon of the stamped line is past the stamp's reach: no time, not sent.
check "two frames sent" test "$(wc -l < "$WORK/requests")" -eq 2
check "the request's fields" grep -q '^noradID=99999&source=DL1ABC&timestamp=2026-12-13T10%3A15%3A00.000Z&frame=515A3951585620544952564F2039432042392042382042362038302044302038203420' "$WORK/requests"
share "$DATA/captures/fldigi-newer.txt" > /dev/null 2>&1
check "no frame sent twice" test "$(wc -l < "$WORK/requests")" -eq 2
share "$DATA/captures/fldigi-pass.txt" > /dev/null 2> "$WORK/share-err"; rc=$?
check "a refused frame gives status 3" test $rc -eq 3
check "the refusal is kept" grep -q 'A0 B9' "$WORK/data/tirvo2-decoder/tirvo2-decoder/share-rejected.log"
share "$DATA/captures/plain-stdout.txt" > /dev/null 2> "$WORK/share-err"
check "frames without a time are counted, not sent" grep -q '2 frames were not shared' "$WORK/share-err"
share "$DATA/captures/fldigi-newer.txt" --dry-run > /dev/null 2> "$WORK/dry"
check "--dry-run prints the requests" test "$(grep -c '^POST http://127.0.0.1' "$WORK/dry")" -eq 2
run --decode x --capture --submit http://127.0.0.1:1/ > /dev/null 2>&1; rc=$?
check "--submit without the station exits 2" test $rc -eq 2
kill $server; wait $server 2> /dev/null
# With the server gone, frames wait in the queue for a later run (status 0),
# and a dry run beside a waiting queue ends as soon as its input does.
printf 'RX (2026-12-13 10:30Z): QZ9QXV TIRVO 55 B9 B8 B6 80 D0 8 4 2\n' > "$WORK/late.txt"
share "$WORK/late.txt" > /dev/null 2> "$WORK/share-err"; rc=$?
check "offline: queued, status 0" test $rc -eq 0
check "offline: said to wait" grep -q '1 wait for a later run' "$WORK/share-err"
timeout 20 bash -c "$(declare -f run share); WORK=$WORK PROGRAM=$PROGRAM share $WORK/late.txt --dry-run" > /dev/null 2>&1; rc=$?
check "a dry run beside a waiting queue ends" test $rc -eq 0

# Recordings are told by their content: a WAV named .txt is audio, its frame
# certain (columns: 20 UTC, 21 Line, 22 Raw, 28 Certain); raw samples on
# standard input with --audio-rate; the start from a stamp in the file name.
"$MAKE_PASS" "$WORK/recording.txt" wav 8000 20 9CB9B8B680D0842 > /dev/null
check "a WAV named .txt is decoded as audio" \
  test "$(run --decode "$WORK/recording.txt" | tail -n +2 | cut -d, -f20-22,28 | tr -d '\r')" = ",,9CB9B8B680D0842,yes"
"$MAKE_PASS" "$WORK/samples.raw" raw 8000 20 01FF80007FC8F05 > /dev/null
check "raw samples on standard input" \
  test "$(run --decode - --audio-rate 8000 < "$WORK/samples.raw" | tail -n +2 | cut -d, -f22)" = "01FF80007FC8F05"
cp "$WORK/recording.txt" "$WORK/satnogs_99_2026-12-13T10-15-00.wav"
check "the start from the file name" \
  test "$(run --decode "$WORK/satnogs_99_2026-12-13T10-15-00.wav" | tail -n +2 | cut -d, -f20 | cut -c1-18)" = "2026-12-13T10:15:0"
# --progress rewrites one line on a terminal, and says nothing elsewhere.
script -qec "env -u DISPLAY QT_QPA_PLATFORM=no-such-platform '$PROGRAM' --decode '$WORK/recording.txt' --progress --output '$WORK/progress.csv'" \
  /dev/null > "$WORK/progress.txt" 2>&1
check "--progress on a terminal" grep -q $'\rtirvo2-decoder: decoded 0:.* of 0:.*(100 %)' "$WORK/progress.txt"
run --decode "$WORK/recording.txt" --progress --start 2026-12-13T10:15Z --output "$WORK/progress.csv" 2> "$WORK/err"
check "--progress off a terminal is silent" test ! -s "$WORK/err"
# Without a time, one line says so and how to give one.
run --decode "$WORK/recording.txt" --output "$WORK/untimed.csv" 2> "$WORK/err"
check "a recording without a time is told" test "$(grep -c 'have no time: give the recording.s start with --start' "$WORK/err")" -eq 1
# Raw samples without --audio-rate are no text: refused, with the hint.
run --decode "$WORK/samples.raw" --output "$WORK/never.csv" 2> "$WORK/err"; rc=$?
check "raw samples without --audio-rate exit 1" test $rc -eq 1
check "raw samples without --audio-rate are told" grep -q 'neither text nor a recording.*--audio-rate' "$WORK/err"
check "nothing written for raw samples" test ! -e "$WORK/never.csv"
# The station database: archived frames come back from --history, an
# import of the command's own CSV adds only what is new (a frame without a
# time is placed by its source, so the import's own is new), a damaged file is
# refused and left as it was.
run --decode "$DATA/captures/fldigi-pass.txt" --capture --archive --database "$WORK/station.sqlite" > "$WORK/archived.csv" 2> "$WORK/err"; rc=$?
check "--archive exits 0" test $rc -eq 0
check "--archive says what was stored" grep -q 'stored 4 new frames of 4' "$WORK/err"
run --history --database "$WORK/station.sqlite" > "$WORK/history.csv" 2> "$WORK/err"
check "--history gives the timed frames" test "$(tail -n +2 "$WORK/history.csv" | cut -d, -f20,22 | tr -d '\r' | tr '\n' ' ')" = \
  "$(tail -n +2 "$WORK/archived.csv" | awk -F, '$20 != ""' | cut -d, -f20,22 | tr -d '\r' | tr '\n' ' ')"
run --import "$WORK/archived.csv" --database "$WORK/station.sqlite" 2> "$WORK/err"; rc=$?
check "--import of the command's own CSV" test $rc -eq 0
check "--import adds only what is new" grep -q '4 frames (CSV) .*: 1 new, 3 stored before' "$WORK/err"
# Standard input through a pipe; a log is named and refused.
cat "$WORK/archived.csv" | run --import - --database "$WORK/station.sqlite" 2> "$WORK/err"; rc=$?
check "--import - reads a pipe" test $rc -eq 0
check "--import - says what it read" grep -q 'imported 4 frames (CSV) from standard input' "$WORK/err"
run --import "$DATA/known-pass.txt" --database "$WORK/station.sqlite" 2> "$WORK/err"; rc=$?
check "--import of a log exits 1" test $rc -eq 1
check "--import of a log names it" grep -q 'is a log of beacons, not a file of frames' "$WORK/err"
head -c 20000 /dev/urandom > "$WORK/damaged.sqlite"
cp "$WORK/damaged.sqlite" "$WORK/damaged.before"
run --decode "$DATA/known-pass.txt" --archive --database "$WORK/damaged.sqlite" > /dev/null 2> "$WORK/err"; rc=$?
check "a damaged database exits 1" test $rc -eq 1
check "a damaged database is named" grep -q 'damaged.sqlite' "$WORK/err"
check "a damaged database is left as it was" cmp -s "$WORK/damaged.sqlite" "$WORK/damaged.before"

# The desktop entry hands the file to the program.
check "desktop entry passes the file" grep -q '^Exec=tirvo2-decoder %f$' "$PREFIX/share/applications/tirvo2-decoder.desktop"
check "desktop entry opens text" grep -q '^MimeType=text/plain;$' "$PREFIX/share/applications/tirvo2-decoder.desktop"
check "manual page" test -s "$PREFIX/share/man/man1/tirvo2-decoder.1"

echo "$passed passed, $failed failed"
test $failed -eq 0
