#!/usr/bin/env bash
# The game acceleration in the window client under a real X server, with the demo tunnel, all of it
# inside a network namespace of its own (the X server's socket file reaches it):
#   - the demo back end, the client with facility=demo and one game in its list;
#   - real clicks: the game's tile opens its page, "启动加速" accelerates; the success page shows
#     (screenshot) and the game's routes are on the tunnel's interface;
#   - the interface is removed: the session stops and starts again by itself;
#   - "停止加速" ends it and the routes are gone.
# Usage: game_xvfb_check.sh LANSHU BACKEND DEMO_SOURCES OUTDIR   (exit 77: a tool or root is missing)
set -uo pipefail
lanshu=$1 backend=$2 demo=$3 out=$4

for tool in Xvfb xcompmgr xdotool ip /usr/bin/import /usr/bin/convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (bash scripts/setup installs it)"
    exit 77
  fi
done
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: a network namespace needs root"
  exit 77
fi

work=$(mktemp -d /tmp/lanshu-gamex.XXXXXX)
ns="lt-gamex-$$"
pids=()
cleanup() {
  # What runs in the namespace was started here (the back end, the client). "inside" runs them
  # through a subshell, so the pids recorded are not theirs: they are ended by the namespace's list.
  for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  for _ in $(seq 50); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
log=$work/state/lanshu/lanshu.log
fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && tail -30 "$log"
  exit 1
}
waitlog() {  # waitlog PATTERN COUNT SECONDS
  for _ in $(seq $(($3 * 10))); do
    [ "$(grep -c "$1" "$log" 2>/dev/null)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
mkdir -p "$out" "$work/www" "$work/config/lanshu" "$work/state" "$work/data" "$work/run"
chmod 700 "$work/run"
ip netns add "$ns" || fail "cannot create the network namespace"
ip -n "$ns" link set lo up
inside() { ip netns exec "$ns" "$@"; }

source "$(dirname "${BASH_SOURCE[0]}")/../xvfb_display.sh"
start_display 141 160 "$work/xvfb.log"

"$backend" publish "$demo" "$work/www" --base-url "http://127.0.0.1:18080" >"$work/publish.log" 2>&1 ||
  fail "publishing the demo back end failed: $(cat "$work/publish.log")"
inside "$backend" serve --dir "$work/www" --port 18080 >"$work/backend.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q serving "$work/backend.log" && break; sleep 0.1; done
printf '[service]\nhost=127.0.0.1:18080\ntestpage=http://127.0.0.1:18080/online.txt\nfacility=demo\n' \
  >"$work/config/lanshu/service.ini"
printf '[GAME]\nlist=1|\n' >"$work/config/lanshu/qmsoft.ini"

inside env XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" \
  XDG_DATA_HOME="$work/data" DISPLAY="$display" ASAN_OPTIONS=detect_leaks=0 "$lanshu" >"$work/client.log" 2>&1 &
pids+=($!)
main=""
for _ in $(seq 100); do
  main=$(xdotool search --name '^岚枢网游加速器$' 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
waitlog "main window ready" 1 30 || fail "start-up did not finish"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X wy=$Y
shot() { /usr/bin/import -window root "$work/root.png" && /usr/bin/convert "$work/root.png" -crop "698x484+$wx+$wy" +repage "$1"; }

# The first tile's accelerate button (the canvas is at 2,148 of the window), then the start button
# once the node choice has enabled it.
xdotool mousemove $((wx + 402)) $((wy + 188)) click 1
sleep 3
xdotool mousemove $((wx + 236)) $((wy + 305)) click 1
waitlog "session accelerated" 1 15 || fail "the success page was not reached"
sleep 2.5
shot "$out/game-success-xvfb.png"
routes=$(ip -n "$ns" -4 route show dev lanshu 2>&1)
echo "$routes" | grep -q "127.0.10.0/24 via 10.8.0.7" || fail "the game's routes are not on the tunnel: $routes"
echo "accelerated; routes on lanshu: $(echo "$routes" | grep -c via)"

ip -n "$ns" link del lanshu
waitlog "the tunnel is lost" 1 5 || fail "the lost interface was not noticed"
waitlog "session accelerated" 2 10 || fail "the session did not start again"
echo "the lost tunnel was dialled again"

xdotool mousemove $((wx + 162)) $((wy + 396)) click 1
waitlog "session not accelerating" 2 5 || fail "停止加速 did not stop"
sleep 0.5
ip -n "$ns" -4 route show | grep -q "lanshu" && fail "routes left after the stop: $(ip -n "$ns" -4 route show)"
echo "stopped; the tunnel and its routes are gone"
exit 0
