# The whole job (sourced by scenarios.sh after l2tp.sh): `lanshu-cli accelerate` against a back end
# whose game node is the lab's server. The back end (lanshu-backend publish + serve) runs in the
# server namespace on the server's address; the game's dial is L2TP/IPsec with the node's
# pre-shared key (strategy 3), its route list sends the host behind the server through the tunnel.
S=accelerate
if want accelerate; then
BACKEND=/opt/lab/lanshu-backend
if [ ! -x $BACKEND ]; then
  skip "lanshu-backend was not built"
else
rm -f ${LANSHUD_STATE}tunnel.ini
start_server_charon
wait_gone "$LNS" 10  # l2tp.sh's LNS has been told to end: this one takes its address
SV /usr/sbin/xl2tpd -D -c /etc/xl2tpd/lns.conf -C /run/xl2tpd/lns-control -p /run/xl2tpd/lns.pid </dev/null >/dev/null 2>&1 &
ACCEL_LNS=$!
# The back end's sources: one game, its route list (the host behind the server), its node (the
# lab's server with the IKE key the server knows).
src=/tmp/backend-src
mkdir -p $src/routes $src/icons $src/nodes
cp /lab/lab-icon.png $src/icons/lab.png
printf '1||实验星海||routes/lab.txt||icons/lab.png||1\n' >$src/games.txt
printf 'add 10.77.0.0 mask 255.255.255.0 IP METRIC default IF IFZ\n' >$src/routes/lab.txt
printf '实验节点||%s||player||lab-psk-key\n' $SERVER >$src/nodes/guowai.txt
printf '国内节点||%s||player||lab-psk-key\n' $SERVER >$src/nodes/china.txt
printf 'version: v3.0\ndownload: http://%s:18080/download/none.txt\n' $SERVER >$src/info.txt
printf 'lab\n' >$src/updatelog.txt
check "publish the back end's tree" $BACKEND publish $src /tmp/backend-tree --base-url http://$SERVER:18080
SV $BACKEND serve --dir /tmp/backend-tree --bind $SERVER --port 18080 </dev/null >/tmp/backend.log 2>&1 &
BACKEND_PID=$!
wait_line /tmp/backend.log 20 serving
check "the client reaches the back end" C wget -q -O /dev/null http://$SERVER:18080/m/gamelist.txt
# The client's service configuration: the back end. The game dial's password (the server's) is
# the service's.
printf '[service]\nhost=%s:18080\ntestpage=http://%s:18080/m/appinfo.txt\n' \
  $SERVER $SERVER >/root/.config/lanshu/service.ini
chmod 600 /root/.config/lanshu/service.ini
: >/root/.local/state/lanshu/lanshu.log
check "lanshud serves its socket" start_lanshud 's3cret pass'
$IP netns exec client $CLI accelerate 1 --node 实验节点 </dev/null >/tmp/a1 2>&1 &
DIAL=$!
if wait_line /tmp/a1 150 '^加速成功！ 加速线路：实验节点'; then
  pass "accelerate succeeds on the lab's node"
  check "the steps in order" awk '!a && /完成 准备高速通道/ {a = NR} !b && /完成 建立高速连接/ {b = NR}
    /^加速成功/ {c = NR} END {exit !(a && a < b && b < c)}' /tmp/a1
  check "ESP in transport mode in the kernel (L2TP/IPsec)" sh -c "$IP netns exec client $IP xfrm state | grep -q 'mode transport'"
  check "the game's route goes through the tunnel" sh -c "$IP netns exec client $IP route show 10.77.0.0/24 | grep -q 'dev lanshu'"
  check "the host behind the server answers through the game's route" C ping -c 2 -W 5 10.77.0.1
  if wait_line /tmp/a1 20 '^00:03  '; then
    lat=$(sed -n 's/^00:0[1-3]  \([0-9]*\) ms jitter [0-9]* ms loss [0-9]*%$/\1/p' /tmp/a1 | sort -n | tail -n 1)
    if [ -n "$lat" ] && [ "$lat" -gt 0 ]; then pass "a live latency, jitter and loss each second (${lat} ms)"; else
      fail "a live latency each second"
      info "$(tr '\n' ' ' </tmp/a1)"
    fi
  else
    fail "a live latency each second"
    info "$(tr '\n' ' ' </tmp/a1)"
  fi
  kill -TERM $DIAL
  if wait_gone $DIAL 30 && wait $DIAL; then pass "SIGTERM hangs up (exit 0)"; else
    fail "SIGTERM hangs up (exit 0)"
    info "$(tail -n 5 /tmp/a1 | tr '\n' ' ')"
  fi
  check "the interface is gone" wait_no_interface 10
  check "the game's route is gone" sh -c "[ -z \"\$($IP netns exec client $IP route show 10.77.0.0/24)\" ]"
  check "the IPsec SA is gone" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
else
  fail "accelerate succeeds on the lab's node"
  info "$(tr '\n' ' ' </tmp/a1)"
  tail -n 30 /root/.local/state/lanshu/lanshu.log | sed 's/^/INFO log: /'
  tail -n 30 $LANSHUD_LOG | sed 's/^/INFO lanshud: /'
  kill $DIAL 2>/dev/null
  wait_gone $DIAL 30
fi
stop_lanshud
rm -f /root/.config/lanshu/service.ini
kill $BACKEND_PID $ACCEL_LNS 2>/dev/null
fi
fi
