#!/usr/bin/env bash
# The accelerated steady state, side by side with fping: for SECONDS (default 60) after the success
# page, the threads each program creates (clone calls, traced with strace) and the CPU time it uses
# (utime + stime from /proc), for lanshu-cli accelerate and for the window client (under Xvfb,
# started with real clicks, as uid 65534; its session runs in lanshud, measured beside it), each
# beside `fping -l -p 1000` probing the same node in the same namespace for the same time.
# Everything runs inside a network namespace made here (needs root).
#
#   sudo bench/steady_state.sh [BUILD_DIR] [SECONDS]     (default build/demo, 60)
#
# Prints per program: threads created per minute, CPU seconds per minute (the scheduler's count of
# each thread), and the CPU ratio to fping.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/demo}
seconds=${2:-60}
cli=$build/src/lanshu-cli
lanshu=$build/src/lanshu
lanshud=$build/src/lanshud
backend=$build/backend/lanshu-backend
node=127.0.0.11  # 香港一区 of the demo back end

for tool in strace fping ip Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (bash scripts/setup installs it)"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "SKIP: the network namespace needs root"; exit 77; }
for f in "$cli" "$lanshu" "$lanshud" "$backend"; do [ -x "$f" ] || { echo "build $f first"; exit 1; }; done

work=$(mktemp -d /tmp/lanshu-steady.XXXXXX)
ns="lt-steady-$$"
pids=()
fail() { echo "FAIL: $*"; exit 1; }
cleanup() {
  for p in $(ip netns pids "$ns" 2>/dev/null); do kill "$p" 2>/dev/null; done
  for _ in $(seq 50); do [ -z "$(ip netns pids "$ns" 2>/dev/null)" ] && break; sleep 0.1; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
inside() { ip netns exec "$ns" "$@"; }
ip netns add "$ns" && ip -n "$ns" link set lo up || { echo "cannot make the namespace"; exit 1; }
mkdir -p "$work/www" "$work/config/lanshu" "$work/state" "$work/run" "$work/data"
chmod 700 "$work/run"
"$backend" publish "$root/backend/demo" "$work/www" --base-url "http://127.0.0.1:18080" >/dev/null
inside "$backend" serve --dir "$work/www" --port 18080 >"$work/backend.log" 2>&1 &
for _ in $(seq 50); do grep -q serving "$work/backend.log" && break; sleep 0.1; done
printf '[service]\nhost=127.0.0.1:18080\ntestpage=http://127.0.0.1:18080/online.txt\nfacility=demo\n' \
  >"$work/config/lanshu/service.ini"
printf '[GAME]\nlist=1|\n' >"$work/config/lanshu/qmsoft.ini"
clientenv=(env XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run"
  XDG_DATA_HOME="$work/data" ASAN_OPTIONS=detect_leaks=0)

# CPU time of a process in nanoseconds: the sum over its threads of the scheduler's own count (a
# clock tick, 10 ms, is too coarse for fping's share of a minute).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{n += $1} END {print n + 0}'; }

# measure NAME PID: the clone calls and CPU of PID over $seconds, with fping beside it.
measure() {
  local name=$1 pid=$2
  strace -f -qq -e trace=clone,clone3 -p "$pid" -o "$work/$name.clones" 2>/dev/null &
  local tracer=$!
  sleep 0.5
  inside fping -l -p 1000 -q "$node" >/dev/null 2>&1 &
  local fping=$!
  sleep 0.2
  local fpid
  fpid=$(pgrep -n -x fping)
  local c0 f0
  c0=$(cpu_ns "$pid")
  f0=$(cpu_ns "$fpid")
  sleep "$seconds"
  local c1 f1
  c1=$(cpu_ns "$pid")
  f1=$(cpu_ns "$fpid")
  kill "$fping" "$fpid" 2>/dev/null
  kill "$tracer" 2>/dev/null
  wait "$tracer" 2>/dev/null
  local clones
  clones=$(grep -c 'clone' "$work/$name.clones" 2>/dev/null)
  awk -v n="$name" -v cl="${clones:-0}" -v c="$((c1 - c0))" -v f="$((f1 - f0))" -v s="$seconds" 'BEGIN {
    per = 60 / s
    cpu = c / 1e9 * per; fcpu = f / 1e9 * per
    ratio = fcpu > 0 ? sprintf("%.1fx", cpu / fcpu) : "(no fping time)"
    printf "%-8s threads created/min %5.1f   CPU s/min %6.3f   fping CPU s/min %6.3f   ratio %s\n", n, cl * per, cpu, fcpu, ratio
  }'
}

# The sessions run in the service: lanshud in the namespace (the demo facility, the deployment's
# game password, a numeric group); lanshu-cli and the window are its front ends.
mkdir -p "$work/service" && chmod 700 "$work/service" && chmod 755 "$work"
{
  printf '[service]\nfacility=demo\n'
  sed -n '/^gamedialpassword=/{p;q}' "$build/src/service.ini" 2>/dev/null
  printf '[daemon]\ngroup=47011\n'
} >"$work/service/service.ini"
chmod 600 "$work/service/service.ini"
inside env ASAN_OPTIONS=detect_leaks=0 "$lanshud" --config "$work/service" --socket "$work/socket/lanshud.sock" \
  --state "$work/service/state" >"$work/lanshud.log" 2>&1 &
for _ in $(seq 100); do [ -S "$work/socket/lanshud.sock" ] && break; sleep 0.1; done
sed -n '/^nodelistkey=/{p;q}' "$build/src/service.ini" >>"$work/config/lanshu/service.ini" 2>/dev/null
# lanshu-cli accelerate: measured (and lanshud with its session) once it prints its first tick line.
inside "${clientenv[@]}" LANSHU_SOCKET="$work/socket/lanshud.sock" "$cli" accelerate 1 --node 香港一区 >"$work/cli.log" 2>&1 &
for _ in $(seq 150); do grep -q '^00:01' "$work/cli.log" && break; sleep 0.1; done
grep -q '^00:01' "$work/cli.log" || { echo "lanshu-cli did not accelerate:"; cat "$work/cli.log"; exit 1; }
measure cli "$(pgrep -n -f "$cli accelerate")"
measure lanshud "$(pgrep -n -f "^$lanshud ")"
pkill -TERM -f "$cli accelerate"
sleep 1

chown -R 65534:65534 "$work/config" "$work/state" "$work/run" "$work/data"

# The window, as uid 65534 of the admitted group: the tile's accelerate button, then the start button, as a user clicks them.
source "$root/tests/support/xvfb_display.sh"
start_display 201 220 "$work/xvfb.log"
inside setpriv --reuid=65534 --regid=65534 --groups=47011 --inh-caps=-all -- "${clientenv[@]}" DISPLAY="$display" \
  LANSHU_SOCKET="$work/socket/lanshud.sock" "$lanshu" >"$work/window.log" 2>&1 &
log=$work/state/lanshu/lanshu.log
main=""
for _ in $(seq 100); do
  main=$(xdotool search --name '^岚枢网游加速器$' 2>/dev/null | head -1)
  [ -n "$main" ] && break
  sleep 0.1
done
[ -n "$main" ] || { echo "the window did not appear"; exit 1; }
for _ in $(seq 300); do grep -q "main window ready" "$log" 2>/dev/null && break; sleep 0.1; done
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 402)) $((Y + 188)) click 1
sleep 3
xdotool mousemove $((X + 236)) $((Y + 305)) click 1
for _ in $(seq 150); do grep -q "page 加速成功" "$log" 2>/dev/null && break; sleep 0.1; done
grep -q "page 加速成功" "$log" || { echo "the window did not accelerate"; tail -20 "$log"; exit 1; }
sleep 2
measure window "$(pgrep -n -f "^$lanshu\$")"
measure lanshud "$(pgrep -n -f "^$lanshud ")"
