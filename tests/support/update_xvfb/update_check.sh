#!/usr/bin/env bash
# The version check, the announcement board and the updater under a real X server:
#   - the demo back end at v3.0: no prompt; the board shows its six announcements (screenshot); a
#     click on the first opens its address through the opener (a stand-in xdg-open that records);
#   - without the application information: no prompt, start-up goes on, the board shows the reason;
#   - a release v3.1 signed and placed by `lanshu-backend release`: the prompt "新版本提示" appears;
#     Cancel ends the client and writes nothing;
#   - OK: update.ini holds the download address (the updater read it), the client has ended, the updater it
#     wrote verifies and installs the release and starts the new client (a stand-in script);
#   - the updater against a release whose archive has one byte changed refuses it (screenshot) and
#     the install folder stays as it was.
# The hand-off folder goes to the test's own TMPDIR; the build trusts the demo key, which the run
# names in LANSHU_DEMO_RELEASE_KEY.
# The client runs from a copy in a scratch install folder, never from the build folder, as a user
# (uid 65534 when the check runs as root).
# Usage: update_check.sh LANSHU BACKEND DEMO_SOURCES OUTDIR   (exit 77: a tool is missing)
set -uo pipefail
lanshu=$1 backend=$2 demo=$3 out=$4

for tool in Xvfb xcompmgr xdotool tar /usr/bin/import /usr/bin/convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (bash scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/lanshu-update-xvfb.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/state/lanshu/*.log; do [ -f "$f" ] && tail -20 "$f"; done
  exit 1
}
mkdir -p "$out" "$work/www" "$work/config/lanshu" "$work/state" "$work/data" "$work/run" "$work/bin" \
  "$work/install" "$work/new" "$work/tmp"
chmod 700 "$work/run"

source "$(dirname "${BASH_SOURCE[0]}")/../xvfb_display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../window_user.sh"
start_display 181 200 "$work/xvfb.log"

"$backend" serve --dir "$work/www" --port 0 --bind 127.0.0.1 >"$work/backend.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/.*http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/backend.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the back end did not start"
base="http://127.0.0.1:$port"
"$backend" publish "$demo" "$work/www" --base-url "$base" >"$work/publish.log" 2>&1 || fail "publish failed"
printf '[service]\nhost=127.0.0.1:%s\ntestpage=%s/online.txt\n' "$port" "$base" >"$work/config/lanshu/service.ini"
chmod 600 "$work/config/lanshu/service.ini"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
# The opener records what it is given instead of starting a browser.
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod 755 "$work/bin/xdg-open"
export PATH=$work/bin:$PATH
export LANSHU_TEST_MARK=$work/mark
export TMPDIR=$work/tmp
LANSHU_DEMO_RELEASE_KEY=$(cat "$demo/keys/release.pub")
export LANSHU_DEMO_RELEASE_KEY
updater_src=$(dirname "$lanshu")/lanshu-updater

cp "$lanshu" "$work/install/lanshu"
echo "old" >"$work/install/data.txt"
"$updater_src" --write-release-files "$work/install" >/dev/null || fail "cannot list the install folder"
log=$work/state/lanshu/lanshu.log

waitWindow() {  # NAME PID -> window id
  local w=""
  for _ in $(seq 150); do
    w=$(xdotool search --all --pid "$2" --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
shot() {  # WINDOW FILE
  sleep 0.4
  eval "$(xdotool getwindowgeometry --shell "$1")"
  /usr/bin/import -window root "$work/root.png"
  /usr/bin/convert "$work/root.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$2"
}
waitEnd() {  # PID
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

# 1. Up to date: no prompt, the board filled.
window_user_owns "$work"
"${as_window_user[@]}" "$work/install/lanshu" >"$work/client1.log" 2>&1 &
client=$!
pids+=($client)
for _ in $(seq 300); do grep -q "main window ready" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "main window ready" "$log" || fail "start-up did not finish at v3.0"
grep -q "the board shows 6 announcements" "$log" || fail "the board does not show six announcements"
main=$(waitWindow '^岚枢网游加速器$' "$client")
[ -n "$main" ] || fail "no main window"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X wy=$Y
/usr/bin/import -window root "$work/root.png"
/usr/bin/convert "$work/root.png" -crop "212x230+$((wx + 488))+$((wy + 210))" +repage "$out/announcement_board.png"
# 超级按钮_公告1 at (10, 40) in the board, 190 x 26.
xdotool mousemove $((wx + 488 + 100)) $((wy + 210 + 53)) click 1
for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done
grep -qx "http://127.0.0.1:18080/news/1.html" "$work/opened" || fail "the first announcement did not open its address"
echo "v3.0: no prompt, six announcements, the first opens its address"
kill "$client"
wait "$client" 2>/dev/null

# Without the application information: no prompt, start-up goes on, the board shows the reason.
mv "$work/www/m/appinfo.txt" "$work/appinfo.txt"
window_user_owns "$work"
"${as_window_user[@]}" "$work/install/lanshu" >"$work/client-noinfo.log" 2>&1 &
client=$!
pids+=($client)
for _ in $(seq 300); do [ "$(grep -c "main window ready" "$log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c "main window ready" "$log")" -ge 2 ] || fail "start-up did not finish without the application information"
grep -q "no application information .*not asking to update" "$log" || fail "the missing information was not logged"
grep -q "the board shows 1 announcements" "$log" || fail "the board does not show the error line"
[ ! -e "$work/install/update.ini" ] || fail "update.ini was written without the application information"
main=$(waitWindow '^岚枢网游加速器$' "$client")
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
/usr/bin/import -window root "$work/root.png"
/usr/bin/convert "$work/root.png" -crop "212x230+$((X + 488))+$((Y + 210))" +repage "$out/announcement_board_error.png"
kill "$client"
wait "$client" 2>/dev/null
mv "$work/appinfo.txt" "$work/www/m/appinfo.txt"
echo "no application information: no prompt, start-up went on, the board shows the reason"

# 2. A new version: release v3.1 (the stand-in client leaves a mark when started).
cp "$demo/keys/release.key" "$work/release.key"
chmod 600 "$work/release.key"
printf '#!/bin/sh\necho new > "$LANSHU_TEST_MARK"\n' >"$work/new/lanshu"
chmod 755 "$work/new/lanshu"
echo "new" >"$work/new/data.txt"
tar -C "$work/new" -czf "$work/lanshu-3.1.tar.gz" . || fail "tar failed"
"$backend" release --key "$work/release.key" --version v3.1 --base-url "$base" "$work/lanshu-3.1.tar.gz" \
  "$work/www" >"$work/release.log" 2>&1 || fail "release failed: $(cat "$work/release.log")"
address="$base/download/lanshu-3.1.manifest"

# Cancel: the client ends and writes nothing.
window_user_owns "$work"
"${as_window_user[@]}" "$work/install/lanshu" >"$work/client2.log" 2>&1 &
client=$!
pids+=($client)
prompt=$(waitWindow '^新版本提示$' "$client")
[ -n "$prompt" ] || fail "no update prompt at v3.1"
shot "$prompt" "$out/update_prompt.png"
xdotool windowfocus "$prompt" 2>/dev/null
xdotool key --clearmodifiers Escape
waitEnd "$client" || fail "Cancel did not end the client"
[ ! -e "$work/install/update.ini" ] && [ ! -e "$work/install/lanshu-updater" ] && [ -z "$(ls -A "$work/tmp")" ] ||
  fail "Cancel wrote files"
echo "v3.1: the prompt appeared; Cancel ended the client and wrote nothing"

# OK: update.ini holds the address, the client ends, the updater installs and starts the new one.
window_user_owns "$work"
"${as_window_user[@]}" "$work/install/lanshu" >"$work/client3.log" 2>&1 &
client=$!
pids+=($client)
prompt=$(waitWindow '^新版本提示$' "$client")
[ -n "$prompt" ] || fail "no update prompt the second time"
xdotool windowfocus "$prompt" 2>/dev/null
xdotool key --clearmodifiers Return
waitEnd "$client" || fail "OK did not end the client"
# The updater reads update.ini from its private hand-off folder; what it read is in its log (it
# takes only the exact bytes of an http(s) address: a line end would be refused).
for _ in $(seq 100); do grep -q "updater: updating" "$log" && break; sleep 0.1; done
grep -q "updater: updating $work/install/ from $address\$" "$log" || fail "the updater did not read $address from update.ini"
for _ in $(seq 200); do [ -s "$work/mark" ] && break; sleep 0.1; done
[ "$(cat "$work/mark" 2>/dev/null)" = "new" ] || fail "the new client did not start"
[ "$(cat "$work/install/data.txt")" = "new" ] || fail "the install folder was not replaced"
[ ! -e "$work/install/update.ini" ] && [ ! -e "$work/install/lanshu-updater" ] || fail "the hand-off wrote beside the client"
for _ in $(seq 50); do [ -z "$(ls -A "$work/tmp")" ] && break; sleep 0.1; done
[ -z "$(ls -A "$work/tmp")" ] || fail "the updater left its hand-off folder: $(ls -A "$work/tmp")"
echo "OK: update.ini holds the address, the client ended, the release was installed and the new client started"

# 3. The updater against a release with one byte changed: refused, the install untouched.
cp "$lanshu" "$work/install/lanshu"
echo "v3.1 installed" >"$work/install/data.txt"
tar -C "$work/new" -czf "$work/lanshu-3.2.tar.gz" . || fail "tar failed"
"$backend" release --key "$work/release.key" --version v3.2 --base-url "$base" "$work/lanshu-3.2.tar.gz" \
  "$work/www" >"$work/release.log" 2>&1 || fail "release failed"
printf '\x00' | dd of="$work/www/download/lanshu-3.2.tar.gz" bs=1 seek=40 conv=notrunc 2>/dev/null
handoff=$work/tmp/lanshu-update-manual
mkdir -m 700 "$handoff"
cp "$updater_src" "$handoff/lanshu-updater"
printf '%s' "$base/download/lanshu-3.2.manifest" >"$handoff/update.ini"
rm -f "$work/mark"
LANSHU_INSTALL_DIR=$work/install/ "$handoff/lanshu-updater" >"$work/updater.log" 2>&1 &
updater=$!
pids+=($updater)
win=$(waitWindow '更新程序' "$updater")
[ -n "$win" ] || fail "the updater window did not appear"
for _ in $(seq 100); do grep -q "refused:" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "updater: refused: the archive's SHA-256 differs from its manifest" "$log" || fail "the altered release was not refused"
shot "$win" "$out/updater_refused.png"
kill "$updater"
[ "$(cat "$work/install/data.txt")" = "v3.1 installed" ] || fail "the refused release changed the install folder"
[ ! -e "$work/mark" ] || fail "a client was started after a refusal"
echo "altered release: refused, install folder intact"
echo "PASS"
