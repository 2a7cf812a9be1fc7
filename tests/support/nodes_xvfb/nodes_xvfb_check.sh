#!/usr/bin/env bash
# Runs the node window test (test_nodes_ui) on Xvfb with xcompmgr, so that the windows are real X
# windows with their translucent drop shadow, and checks the pictures it takes of the screen around
# each window: present, and darker just outside the window's edge than farther out (the shadow).
# Usage: nodes_xvfb_check.sh TEST_NODES_UI OUTDIR   (exit 77: a tool is missing)
set -uo pipefail
test_binary=$1 out=$2

for tool in Xvfb xcompmgr /usr/bin/convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (bash scripts/setup installs it)"
    exit 77
  fi
done

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/../xvfb_display.sh"
start_display 161 180
sleep 0.3

rm -rf "$out"
mkdir -p "$out"
unset QT_QPA_PLATFORM
LANSHU_NODE_SHOTS=$out "$test_binary" --gtest_filter='NodeWindowsInShell.*' || fail "the node window test failed on X"

pixel() { /usr/bin/convert "$1" -format "%[fx:int(255*p{$2,$3}.r)]" info:; }
for shot in game_node_window network_node_window; do
  file=$out/$shot.png
  [ -s "$file" ] || fail "no picture $file"
  size=$(/usr/bin/convert "$file" -format "%wx%h" info:)
  [ "$size" = "604x387" ] || fail "$shot: picture is $size, not 604x387 (the window and 12 pixels around)"
  # Left edge, half-way down: the pixel just outside the window is shadow, 10 pixels out is not.
  near=$(pixel "$file" 11 190)
  far=$(pixel "$file" 2 190)
  echo "$shot: red $near beside the window, $far farther out"
  [ "$near" -lt "$far" ] || fail "$shot: no shadow beside the window ($near vs $far)"
done
echo "pictures in $out"
