#!/usr/bin/env bash
# The Debian packages that the lab's guest is made of but that this machine does not install:
# the kernel (Debian's, with PPP, L2TP and ESP as modules) and pptpd with its libraries. They are
# fetched with `apt-get download` into a cache folder and unpacked only into the guest.
#
# usage: guest_packages.sh fetch [CACHE]   (default /var/cache/lanshu-lab; does nothing when present)
set -euo pipefail
[ "${1:-}" = fetch ] || { echo "usage: guest_packages.sh fetch [CACHE]" >&2; exit 2; }
cache=${2:-/var/cache/lanshu-lab}
mkdir -p "$cache"
cd "$cache"

have() { ls "$cache/$1"_*.deb >/dev/null 2>&1; }
wanted=()
for p in pptpd libwrap0 bcrelay; do have "$p" || wanted+=("$p"); done
if ! ls "$cache"/linux-image-*-amd64_*.deb >/dev/null 2>&1; then
  # The versioned image that the metapackage names.
  kernel=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1)
  [ -n "$kernel" ] || { echo "guest_packages: no linux-image-amd64 in the package lists (apt-get update?)" >&2; exit 1; }
  wanted+=("$kernel")
fi
[ ${#wanted[@]} -eq 0 ] && exit 0
echo "guest_packages: downloading ${wanted[*]} into $cache"
apt-get download "${wanted[@]}"
