# Sourced by the Xvfb checks. start_display FIRST LAST [LOG]: starts Xvfb on the first free display
# number of FIRST..LAST, then the xcompmgr compositor (the windows draw their shadows with
# per-pixel alpha), appends both pids to the caller's `pids`, sets `display` and exports DISPLAY.
# Each check keeps to its own numbers (shell 91-140, game 141-160, nodes 161-180, update
# 181-200, the steady-state benchmark 201-220): CTest runs them side by side, and two that picked
# the same free number would share one server and end it under each other. Needs the caller's `fail`.
start_display() {
  local n
  display=""
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || fail "no free display number"
  Xvfb "$display" -screen 0 1024x720x24 -nolisten tcp >"${3:-/dev/null}" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY=$display
  xcompmgr >/dev/null 2>&1 &
  pids+=($!)
}
