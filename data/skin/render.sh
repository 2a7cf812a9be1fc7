#!/usr/bin/env bash
# Renders the skin pictures from data/skin/render_skin.cpp into data/skin/png/ (committed).
# Needs qt6-base-dev and fonts-wqy-microhei (both in scripts/packages). Run it after changing the
# drawing code and commit the PNGs it writes.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O1 -fPIC "$here/render_skin.cpp" -o "$work/render_skin" \
  $(pkg-config --cflags --libs Qt6Widgets Qt6Gui Qt6Core)
rm -f "$here"/png/*.png
QT_QPA_PLATFORM=offscreen "$work/render_skin" "$here/png"
ls "$here/png" | wc -l | xargs echo "skin: pictures written:"
# The resource list that carries the pictures inside the client.
qrc="$here/../../src/widgets/skin.qrc"
{
  echo '<!DOCTYPE RCC><RCC version="1.0">'
  echo '  <qresource prefix="/">'
  for f in "$here"/png/*.png; do
    n=$(basename "$f")
    echo "    <file alias=\"skin/$n\">../../data/skin/png/$n</file>"
  done
  echo '  </qresource>'
  echo '</RCC>'
} > "$qrc"
