# Sourced by the checks that run the window: it runs as a user, never as root (it refuses). Run by
# root, the window is uid and gid 65534 with no capabilities; run by another user, that user.
#   window_uid, window_gid    who the window runs as
#   as_window_user            the command prefix (empty when the check's user is the window's)
#   window_user_owns DIR...   hands the folders the window writes (config, state, runtime) to it
#   window_user_with_group G  the prefix again, with G as a supplementary group (lanshud's admitted
#                             group), when root
window_uid=$(id -u)
window_gid=$(id -g)
as_window_user=()
if [ "$window_uid" = 0 ]; then
  window_uid=65534
  window_gid=65534
  as_window_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --)
fi
window_user_owns() {
  [ "$(id -u)" = 0 ] || return 0
  chown -R "$window_uid:$window_gid" "$@"
}
window_user_with_group() {
  [ "$(id -u)" = 0 ] || return 0
  as_window_user=(setpriv --reuid="$window_uid" --regid="$window_gid" --groups="$1" --inh-caps=-all --)
}
