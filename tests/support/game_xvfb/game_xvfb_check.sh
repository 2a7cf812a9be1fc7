#!/usr/bin/env bash
# The game acceleration in the window client under a real X server, with the demo tunnel, all of it
# inside a network namespace of its own (the X server's socket file reaches it):
#   - the demo back end; lanshud (root) with facility=demo admitting a numeric group; the window as
#     a user (uid 65534 with that group when the check runs as root) with one game in its list,
#     reaching the service through LANSHU_SOCKET;
#   - real clicks: the game's tile opens its page, "启动加速" accelerates; the success page shows
#     (screenshot) and the game's routes are on the tunnel's interface;
#   - the interface is removed: the session stops and starts again by itself;
#   - "停止加速" ends it and the routes are gone.
# The session runs in the service; the pages it shows are in the window's log.
# Usage: game_xvfb_check.sh LANSHU LANSHUD BACKEND DEMO_SOURCES OUTDIR   (exit 77: a tool or root is missing)
set -uo pipefail
lanshu=$1 lanshud=$2 backend=$3 demo=$4 out=$5
admitted=47011  # the service's group, as a number: no group of that id has to exist

for tool in Xvfb xcompmgr xdotool ip setpriv /usr/bin/import /usr/bin/convert; do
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
servicelog=$work/lanshud.log
fail() {
  echo "FAIL: $*"
  [ -f "$log" ] && tail -30 "$log"
  [ -f "$servicelog" ] && echo "--- lanshud:" && tail -30 "$servicelog"
  exit 1
}
waitlog() {  # waitlog PATTERN COUNT SECONDS [FILE]
  for _ in $(seq $(($3 * 10))); do
    [ "$(grep -c "$1" "${4:-$log}" 2>/dev/null)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
mkdir -p "$out" "$work/www" "$work/config/lanshu" "$work/state" "$work/data" "$work/run" "$work/service"
chmod 700 "$work/run" "$work/service"
chmod 755 "$work"  # the window's user passes through to its folders and to the service's socket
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

# The service: the demo facility, the deployment's game password (beside the programs), the group.
deployment=$(dirname "$lanshu")/service.ini
password=$(sed -n 's/^gamedialpassword=//p' "$deployment" 2>/dev/null | head -1)
{
  printf '[service]\nfacility=demo\n'
  [ -n "$password" ] && printf 'gamedialpassword=%s\n' "$password"
  printf '[daemon]\ngroup=%s\n' "$admitted"
} >"$work/service/service.ini"
chmod 600 "$work/service/service.ini"
socket=$work/socket/lanshud.sock
inside env ASAN_OPTIONS=detect_leaks=0 "$lanshud" --config "$work/service" --socket "$socket" \
  --state "$work/service/state" >"$servicelog" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "lanshud did not open its socket"

# The window, as a user of the service's group. The deployment's file beside the programs is root's
# here: the window's own configuration carries the node lists' key; the game password stays the
# service's.
source "$(dirname "${BASH_SOURCE[0]}")/../window_user.sh"
window_user_with_group "$admitted"
{
  printf '[service]\nhost=127.0.0.1:18080\ntestpage=http://127.0.0.1:18080/online.txt\n'
  grep '^nodelistkey=' "$deployment" 2>/dev/null | head -1
} >"$work/config/lanshu/service.ini"
chmod 600 "$work/config/lanshu/service.ini"
printf '[GAME]\nlist=1|\n' >"$work/config/lanshu/qmsoft.ini"
window_user_owns "$work/config" "$work/state" "$work/data" "$work/run"
inside "${as_window_user[@]}" env XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" HOME="$work/data" DISPLAY="$display" \
  LANSHU_SOCKET="$socket" ASAN_OPTIONS=detect_leaks=0 "$lanshu" >"$work/client.log" 2>&1 &
pids+=($!)
main=""
for _ in $(seq 100); do
  main=$(xdotool search --name '^岚枢网游加速器$' 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || fail "the main window did not appear"
waitlog "main window ready" 1 30 || fail "start-up did not finish"
grep -q "connected to the service" "$log" || fail "the window did not reach the service"
[ "$(stat -c %u "$log")" = "$window_uid" ] || fail "the window did not run as uid $window_uid"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
wx=$X wy=$Y
shot() { /usr/bin/import -window root "$work/root.png" && /usr/bin/convert "$work/root.png" -crop "698x484+$wx+$wy" +repage "$1"; }

# The first tile's accelerate button (the canvas is at 2,148 of the window), then the start button
# once the node choice has enabled it.
xdotool mousemove $((wx + 402)) $((wy + 188)) click 1
sleep 3
xdotool mousemove $((wx + 236)) $((wy + 305)) click 1
waitlog "page 加速成功" 1 15 || fail "the success page was not reached"
sleep 2.5
shot "$out/game-success-xvfb.png"
routes=$(ip -n "$ns" -4 route show dev lanshu 2>&1)
echo "$routes" | grep -q "127.0.10.0/24 via 10.8.0.7" || fail "the game's routes are not on the tunnel: $routes"
echo "accelerated; routes on lanshu: $(echo "$routes" | grep -c via)"

ip -n "$ns" link del lanshu
waitlog "page 单个游戏" 2 5 || fail "the lost interface was not noticed"
waitlog "page 加速成功" 2 10 || fail "the session did not start again"
echo "the lost tunnel was dialled again"

xdotool mousemove $((wx + 162)) $((wy + 396)) click 1
waitlog "page 单个游戏" 3 5 || fail "停止加速 did not stop"
sleep 0.5
ip -n "$ns" -4 route show | grep -q "lanshu" && fail "routes left after the stop: $(ip -n "$ns" -4 route show)"
echo "stopped; the tunnel and its routes are gone"
exit 0
