#!/usr/bin/env bash
# A clean Debian 12 for the package test, made once by scripts/setup with mmdebstrap from this
# machine's own package sources: the minimal system with apt, its package lists, and, in apt's
# cache, every package that installing lanshu would pull (its libraries and recommended tunnel
# programs), downloaded but not installed. The test unpacks a copy and installs the package there
# without reaching any network.
#
# usage: clean_root.sh prepare [CACHE]   (default /var/cache/lanshu-package; nothing to do when present)
set -euo pipefail
[ "${1:-}" = prepare ] || { echo "usage: clean_root.sh prepare [CACHE]" >&2; exit 2; }
cache=${2:-/var/cache/lanshu-package}
tarball="$cache/bookworm-root.tar"
# What lanshu's Depends and Recommends name (scripts/package, packaging/debian/control.in).
pulls=(libc6 libcurl4 libgcc-s1 libmnl0 libpng16-16 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 zlib1g
       adduser ppp pptp-linux xl2tpd strongswan-charon strongswan-swanctl)
stamp="$cache/pulls.txt"
# apt installs recommended packages by default, as a user's `apt install` does: they are fetched too.
wanted="with-recommends ${pulls[*]}"
if [ -f "$tarball" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; then exit 0; fi
command -v mmdebstrap >/dev/null || { echo "clean_root: mmdebstrap is not installed" >&2; exit 1; }
mkdir -p "$cache"
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$f" ] && sources+=("$f")
done
echo "clean_root: making $tarball"
mmdebstrap --quiet --variant=apt --skip=cleanup/apt/lists,cleanup/apt/cache \
  --customize-hook="chroot \"\$1\" apt-get install --download-only -o APT::Install-Recommends=true -y -q ${pulls[*]}" \
  --format=tar bookworm "$tarball.part" "${sources[@]}"
mv "$tarball.part" "$tarball"
echo "$wanted" >"$stamp"
