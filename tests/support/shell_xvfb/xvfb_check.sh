#!/usr/bin/env bash
# The window client under a real X server, as a person sees and clicks it:
#   - Xvfb with xcompmgr (per-pixel alpha) and trayer (a tray), a backdrop window behind;
#   - the main window comes up with its shadow: a screenshot, and the pixels just outside the
#     window are darker than the backdrop while those farther out are not;
#   - a real click on the network navigation button changes the page;
#   - a click on the shadow reaches the backdrop below;
#   - a second start shows the refusal box and ends with exit code 0 without a main window;
#   - the window runs as a user (uid 65534 when the check runs as root): started as root it
#     refuses in one line with exit code 1.
# Usage: xvfb_check.sh LANSHU BACKDROP BACKEND DEMO_SOURCES OUTDIR   (exit 77: a tool is missing)
set -uo pipefail
lanshu=$1 backdrop=$2 backend=$3 demo=$4 out=$5

for tool in Xvfb xcompmgr trayer xdotool /usr/bin/import /usr/bin/convert /usr/bin/compare; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (bash scripts/setup installs it)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/lanshu-xvfb.XXXXXX)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/state/lanshu/lanshu.log" ] && tail -20 "$work/state/lanshu/lanshu.log"
  exit 1
}
mkdir -p "$out" "$work/www" "$work/config/lanshu" "$work/state" "$work/data" "$work/run"
chmod 700 "$work/run"

source "$(dirname "${BASH_SOURCE[0]}")/../xvfb_display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../window_user.sh"
start_display 91 140 "$work/xvfb.log"
trayer --edge top --align right --widthtype pixel --width 80 --height 24 >/dev/null 2>&1 &
pids+=($!)

# The demo back end on loopback (catalogue, icons, test page): served first, to learn its port,
# then published with that address.
"$backend" serve --dir "$work/www" --port 0 --bind 127.0.0.1 >"$work/backend.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 50); do
  port=$(sed -n 's/.*http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/backend.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the back end did not start"
"$backend" publish "$demo" "$work/www" --base-url "http://127.0.0.1:$port" >"$work/publish.log" 2>&1 ||
  fail "publishing the demo back end failed: $(cat "$work/publish.log")"
printf '[service]\nhost=127.0.0.1:%s\ntestpage=http://127.0.0.1:%s/online.txt\n' "$port" "$port" \
  >"$work/config/lanshu/service.ini"
chmod 600 "$work/config/lanshu/service.ini"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data

"$backdrop" >"$work/clicks.txt" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do xdotool search --name '^lanshu-backdrop$' >/dev/null 2>&1 && break; sleep 0.1; done

if [ "$(id -u)" = 0 ]; then
  "$lanshu" >"$work/root.log" 2>&1
  code=$?
  [ "$code" = 1 ] && [ "$(wc -l <"$work/root.log")" = 1 ] ||
    fail "started as root the window did not refuse in one line (exit code $code): $(cat "$work/root.log")"
  echo "as root: $(cat "$work/root.log")"
fi
window_user_owns "$work"
"${as_window_user[@]}" "$lanshu" >"$work/first.log" 2>&1 &
first=$!
pids+=($first)
main=""
for _ in $(seq 100); do
  main=$(xdotool search --name '^岚枢网游加速器$' 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
# The window takes input once start-up has run its steps (the log says so).
for _ in $(seq 300); do grep -q "main window ready" "$work/state/lanshu/lanshu.log" 2>/dev/null && break; sleep 0.1; done
grep -q "main window ready" "$work/state/lanshu/lanshu.log" || fail "start-up did not finish"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X wy=$Y
echo "main window at $wx,$wy size ${WIDTH}x$HEIGHT"
[ "$WIDTH" = 698 ] && [ "$HEIGHT" = 484 ] || fail "main window is ${WIDTH}x$HEIGHT, not 698x484"

pixel() { /usr/bin/convert "$1" -format "%[fx:int(255*p{$2,$3}.r)]" info:; }
/usr/bin/import -window root "$work/root.png"
/usr/bin/convert "$work/root.png" -crop "$((698 + 40))x$((484 + 40))+$((wx - 20))+$((wy - 20))" +repage \
  "$out/main_window.png"
# The shadow: darker right beside the window, the backdrop itself a few pixels farther out.
mid=$((wy + 300))
near=$(pixel "$work/root.png" $((wx - 1)) $mid)
far=$(pixel "$work/root.png" $((wx - 6)) $mid)
echo "shadow: red $near beside the window, $far on the backdrop"
[ "$near" -lt "$far" ] || fail "no shadow beside the window ($near vs $far)"
[ "$far" -ge 200 ] || fail "the backdrop is not light ($far): the shadow is drawn opaque"

# A real click on 超级按钮_网络 (110, 64, 110 x 36) shows the network page.
/usr/bin/convert "$work/root.png" -crop "490x343+$wx+$((wy + 100))" +repage "$work/page_before.png"
xdotool mousemove $((wx + 165)) $((wy + 82)) click 1
for _ in $(seq 50); do grep -q "page 网络加速" "$work/state/lanshu/lanshu.log" && break; sleep 0.1; done
sleep 0.5
/usr/bin/import -window root "$work/root2.png"
/usr/bin/convert "$work/root2.png" -crop "490x343+$wx+$((wy + 100))" +repage "$work/page_after.png"
/usr/bin/convert "$work/root2.png" -crop "$((698 + 40))x$((484 + 40))+$((wx - 20))+$((wy - 20))" +repage \
  "$out/network_page.png"
changed=$(/usr/bin/compare -metric AE "$work/page_before.png" "$work/page_after.png" null: 2>&1 | cut -d' ' -f1)
echo "page area pixels changed by the click: $changed"
[ "${changed%.*}" -gt 5000 ] || fail "the click on the network button did not change the page"

# A click on the shadow (2 pixels left of the window) reaches the backdrop below.
xdotool mousemove $((wx - 2)) $((wy + 300)) click 1
sleep 0.5
grep -q "^click $((wx - 2)) $((wy + 300))$" "$work/clicks.txt" || fail "the click on the shadow did not reach the window below"
echo "click on the shadow reached the backdrop"

# 超级按钮_客服2 (240, 450) opens the mode panel above it; dragging the window by a free spot of the
# header moves it and closes the panel.
panelArea() { /usr/bin/import -window root "$work/p.png" && /usr/bin/convert "$work/p.png" -crop "130x150+$((wx + 240))+$((wy + 243))" +repage "$1"; }
panelArea "$work/panel_closed.png"
xdotool mousemove $((wx + 295)) $((wy + 467)) click 1
sleep 0.5
panelArea "$work/panel_open.png"
opened=$(/usr/bin/compare -metric AE "$work/panel_closed.png" "$work/panel_open.png" null: 2>&1 | cut -d' ' -f1)
[ "${opened%.*}" -gt 1000 ] || fail "超级按钮_客服2 did not open the mode panel"
xdotool mousemove $((wx + 330)) $((wy + 40)) mousedown 1
for step in 1 2 3 4 5 6; do xdotool mousemove $((wx + 330 + 10 * step)) $((wy + 40 + 5 * step)); sleep 0.05; done
xdotool mouseup 1
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$X" = $((wx + 60)) ] && [ "$Y" = $((wy + 30)) ] || fail "dragging did not move the window ($X,$Y from $wx,$wy)"
wx=$X wy=$Y
panelArea "$work/panel_after.png"
closed=$(/usr/bin/compare -metric AE "$work/panel_closed.png" "$work/panel_after.png" null: 2>&1 | cut -d' ' -f1)
[ "${closed%.*}" -lt 200 ] || fail "dragging did not close the mode panel ($closed pixels differ)"
echo "drag by a free spot moved the window by 60,30 and closed the mode panel"
/usr/bin/import -window root "$work/moved.png"
near=$(pixel "$work/moved.png" $((wx - 1)) $((wy + 300)))
far=$(pixel "$work/moved.png" $((wx - 6)) $((wy + 300)))
[ "$near" -lt "$far" ] || fail "the shadow did not follow the moved window ($near vs $far)"
echo "the shadow followed the window"

# A second start: the refusal box, exit code 0, no main window of its own.
"${as_window_user[@]}" "$lanshu" >"$work/second.log" 2>&1 &
second=$!
box=""
for _ in $(seq 100); do
  box=$(xdotool search --all --pid "$second" --name '^提示$' 2>/dev/null | head -1)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || { kill "$second" 2>/dev/null; fail "the second start showed no box titled 提示"; }
sleep 0.5
/usr/bin/import -window root "$work/root3.png"
eval "$(xdotool getwindowgeometry --shell "$box")"
/usr/bin/convert "$work/root3.png" -crop "${WIDTH}x$HEIGHT+$X+$Y" +repage "$out/second_start.png"
if xdotool search --all --pid "$second" --name '^岚枢网游加速器$' >/dev/null 2>&1; then
  kill "$second"
  fail "the second start created a main window"
fi
xdotool windowfocus "$box" 2>/dev/null
xdotool key --clearmodifiers Return
for _ in $(seq 50); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$second" 2>/dev/null; then
  kill "$second"
  fail "the second start did not end after its box was answered"
fi
wait "$second"
code=$?
[ "$code" = 0 ] || fail "the second start ended with exit code $code"
echo "second start: refusal shown, exit code 0, no main window"
kill -0 "$first" 2>/dev/null || fail "the first instance has gone"

# The tray: a right click on the icon (trayer's right end) pops the menu up at the cursor; its last
# item "退出程序" ends the program through the exit clean-up, with exit code 0.
xdotool mousemove 1012 12 click 3
sleep 0.7
/usr/bin/import -window root "$work/menu.png"
/usr/bin/convert "$work/menu.png" -crop 300x120+724+0 +repage "$out/tray_menu.png"
xdotool key Up
sleep 0.2
xdotool key Return
for _ in $(seq 100); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$first" 2>/dev/null; then
  kill "$first"
  fail "退出程序 in the tray menu did not end the program"
fi
wait "$first"
code=$?
[ "$code" = 0 ] || fail "退出程序 ended the program with exit code $code"
grep -q "main window destroyed" "$work/state/lanshu/lanshu.log" || fail "the exit clean-up did not run"
echo "tray menu 退出程序: clean-up ran, exit code 0"

# With the first instance gone and a test page that does not answer (nothing listens on
# 127.0.0.1:9): "连接服务器失败！" titled "信息：", exit code 0, no main window.
mkdir -p "$work/offline/lanshu"
printf '[service]\nhost=127.0.0.1:9\ntestpage=http://127.0.0.1:9/online.txt\n' >"$work/offline/lanshu/service.ini"
window_user_owns "$work/offline"
XDG_CONFIG_HOME=$work/offline "${as_window_user[@]}" "$lanshu" >"$work/offline.log" 2>&1 &
offline=$!
box=""
for _ in $(seq 100); do
  box=$(xdotool search --all --pid "$offline" --name '^信息：$' 2>/dev/null | head -1)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || { kill "$offline" 2>/dev/null; fail "no connection: no box titled 信息："; }
if xdotool search --all --pid "$offline" --name '^岚枢网游加速器$' >/dev/null 2>&1; then
  kill "$offline"
  fail "no connection: a main window was created"
fi
xdotool windowfocus "$box" 2>/dev/null
xdotool key --clearmodifiers Return
for _ in $(seq 50); do kill -0 "$offline" 2>/dev/null || break; sleep 0.1; done
kill -0 "$offline" 2>/dev/null && { kill "$offline"; fail "no connection: the program did not end"; }
wait "$offline"
code=$?
[ "$code" = 0 ] || fail "no connection: exit code $code"
echo "no connection: 连接服务器失败！ shown, exit code 0, no main window"
echo "PASS (screenshots in $out)"
