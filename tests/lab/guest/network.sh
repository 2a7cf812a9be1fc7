# The whole job (sourced by scenarios.sh after accelerate.sh): `lanshu-cli network start --foreign`
# against a back end whose dial-up line is the lab's server. Without a chosen mode the network dial
# has the default strategy (0): PPTP first, which no pptpd answers here (800), then L2TP/IPsec with
# the line's password as both the user's password and the pre-shared key, so the line's user is one
# whose CHAP secret is the server's IKE key; L2TP/IPsec is then remembered for the entry. The client
# namespace gets a default gateway (the veth peer): the domestic blocks go there, the rest through
# the tunnel; the stop must leave the main table exactly as before.
S=network
if want network; then
BACKEND=/opt/lab/lanshu-backend
if [ ! -x $BACKEND ]; then
  skip "lanshu-backend was not built"
else
rm -f ${LANSHUD_STATE}tunnel.ini ${LANSHUD_STATE}tunnel-choice.ini
mkdir -p /root/.config/lanshu /root/.local/state/lanshu
kill -9 $(server_side_pids) 2>/dev/null  # no PPTP server answers the first start
start_server_charon
wait_gone "$LNS" 10  # an earlier LNS has been told to end: this one takes its address
[ -n "${ACCEL_LNS:-}" ] && wait_gone "$ACCEL_LNS" 10
SV /usr/sbin/xl2tpd -D -c /etc/xl2tpd/lns.conf -C /run/xl2tpd/lns-control -p /run/xl2tpd/lns.pid </dev/null >/dev/null 2>&1 &
NET_LNS=$!
printf 'netplayer * "lab-psk-key" *\n' >>/etc/ppp/chap-secrets
src=/tmp/network-src
mkdir -p $src/routes $src/icons $src/nodes
cp /lab/lab-icon.png $src/icons/lab.png
printf '1||实验星海||routes/lab.txt||icons/lab.png||1\n' >$src/games.txt
printf 'add 10.77.0.0 mask 255.255.255.0 IP METRIC default IF IFZ\n' >$src/routes/lab.txt
printf '实验全局||%s||netplayer||lab-psk-key||0\n' $SERVER >$src/nodes/guowai.txt
printf '国内全局||%s||netplayer||lab-psk-key||0\n' $SERVER >$src/nodes/china.txt
printf 'version: v3.0\ndownload: http://%s:18081/download/none.txt\n' $SERVER >$src/info.txt
printf 'lab\n' >$src/updatelog.txt
check "publish the back end's tree" $BACKEND publish $src /tmp/network-tree --base-url http://$SERVER:18081
SV $BACKEND serve --dir /tmp/network-tree --bind $SERVER --port 18081 </dev/null >/tmp/network-backend.log 2>&1 &
NET_BACKEND=$!
wait_line /tmp/network-backend.log 20 serving
printf '[service]\nhost=%s:18081\ntestpage=http://%s:18081/m/appinfo.txt\n' $SERVER $SERVER \
  >/root/.config/lanshu/service.ini
chmod 600 /root/.config/lanshu/service.ini
check "lanshud serves its socket" start_lanshud unused
# The server is reached through a gateway here, as on the Internet (the server's namespace answers
# for the gateway's address too): once the tunnel is the default route, only the host route that
# the dial pins keeps the tunnel's own packets to the server off the tunnel.
GW=10.99.0.254
SV $IP addr add $GW/32 dev veth-s
# A host route to the server that an earlier scenario left (pptp adds one of its own, and a pptp
# that was killed cannot take it away) would hide the gateway: gone first.
while C $IP route del $SERVER/32 2>/dev/null; do :; done
C $IP route del 10.99.0.0/24 dev veth-c
C $IP route add $GW dev veth-c scope link
C $IP route add default via $GW dev veth-c
C $IP -4 route show table main >/tmp/n-before
: >$LANSHUD_LOG
$IP netns exec client $CLI network start --foreign --node 实验全局 </dev/null >/tmp/n1 2>&1 &
DIAL=$!
if wait_line /tmp/n1 150 '^加速成功！ 加速线路：实验全局'; then
  pass "network start --foreign succeeds on the lab's line"
  C $IP -4 route show table main >/tmp/n-during
  check "ESP in transport mode in the kernel (L2TP/IPsec)" sh -c "$IP netns exec client $IP xfrm state | grep -q 'mode transport'"
  check "a domestic block goes via the gateway" grep -q "^1.0.1.0/24 via $GW dev veth-c" /tmp/n-during
  if grep -q "^$SERVER via $GW dev veth-c proto static" /tmp/n-during; then
    pass "the VPN server keeps its way through the gateway"
  else
    fail "the VPN server keeps its way through the gateway"
    info "$(grep "^$SERVER" /tmp/n-during | tr '\n' ' ')"
  fi
  if grep -q '^default dev lanshu' /tmp/n-during; then pass "the default route is on the tunnel"; else
    fail "the default route is on the tunnel"
    info "$(grep -v '^1\.' /tmp/n-during | head -n 8 | tr '\n' ' ')"
  fi
  check "the host behind the server answers through the tunnel" C ping -c 2 -W 5 10.77.0.1
  kill -TERM $DIAL
  if wait_gone $DIAL 60 && wait $DIAL; then pass "SIGTERM stops (exit 0)"; else
    fail "SIGTERM stops (exit 0)"
    info "$(tail -n 5 /tmp/n1 | tr '\n' ' ')"
  fi
  check "the stop says so" grep -q '已断开代理。' /tmp/n1
  check "the interface is gone" wait_no_interface 10
  C $IP -4 route show table main >/tmp/n-after
  if cmp -s /tmp/n-before /tmp/n-after; then pass "the main table is as before the start"; else
    fail "the main table is as before the start"
    info "$(diff /tmp/n-before /tmp/n-after | head -n 8 | tr '\n' ' ')"
  fi
  check "the IPsec SA is gone" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
  check "the default strategy tried PPTP first (800), then L2TP/IPsec" \
    grep -q 'PPTP failed with 800: the default strategy tries L2TP/IPsec' $LANSHUD_LOG
  check "L2TP/IPsec is remembered for the entry" grep -qx 'lanshu=l2tp' ${LANSHUD_STATE}tunnel-choice.ini
  check "the remembered protocols' file is the user's alone" \
    sh -c "[ \"\$(stat -c %a ${LANSHUD_STATE}tunnel-choice.ini)\" = 600 ]"
  # The next start goes to L2TP/IPsec first, though a PPTP server now answers for that line (its
  # secrets hold the line's user).
  S=network-remembered
  start_pptpd
  : >$LANSHUD_LOG
  $IP netns exec client $CLI network start --global --node 实验全局 </dev/null >/tmp/n3 2>&1 &
  DIAL=$!
  if wait_line /tmp/n3 150 '^加速成功！ 加速线路：实验全局'; then
    pass "network start with the default strategy succeeds again"
    check "L2TP/IPsec is dialled first" \
      grep -q 'the default strategy dials lanshu with L2TP/IPsec first' $LANSHUD_LOG
    check "ESP in transport mode in the kernel (L2TP/IPsec)" sh -c "$IP netns exec client $IP xfrm state | grep -q 'mode transport'"
    check "the L2TP/IPsec attempt connected" \
      grep -q 'the default strategy connected with L2TP/IPsec' $LANSHUD_LOG
    check "the host behind the server answers through the tunnel" C ping -c 2 -W 5 10.77.0.1
    kill -TERM $DIAL
    if wait_gone $DIAL 60 && wait $DIAL; then pass "SIGTERM stops (exit 0)"; else fail "SIGTERM stops (exit 0)"; fi
    check "the interface is gone" wait_no_interface 10
  else
    fail "network start with the default strategy succeeds again"
    info "$(tr '\n' ' ' </tmp/n3)"
    tail -n 30 $LANSHUD_LOG | sed 's/^/INFO log: /'
    kill $DIAL 2>/dev/null
    wait_gone $DIAL 60
  fi
  kill -9 $(server_side_pids) 2>/dev/null
  S=network
else
  fail "network start --foreign succeeds on the lab's line"
  info "$(tr '\n' ' ' </tmp/n1)"
  tail -n 30 $LANSHUD_LOG | sed 's/^/INFO log: /'
  kill $DIAL 2>/dev/null
  wait_gone $DIAL 60
fi
# Mode 3 dials IKEv2 (strategy 7, the line's user by EAP), in foreign mode on the same gateway: the
# XFRM interface "lanshu" takes the default route (two halves in front of the gateway's), the
# domestic blocks keep the gateway and are never encrypted, the rest goes through ESP.
S=network-ikev2
# ESP bytes the kernel's SAs have counted (both directions, every SA).
esp_bytes() { C $IP -s xfrm state | sed -n 's/^[[:space:]]*\([0-9][0-9]*\)(bytes).*/\1/p' | awk '{s += $1} END {print s + 0}'; }
SV $IP addr add 1.0.1.1/32 dev lab0  # a host of a domestic block, reached through the gateway
C $IP -4 route show table main >/tmp/n-before
: >$LANSHUD_LOG
$IP netns exec client $CLI network start --foreign --mode 3 --node 实验全局 </dev/null >/tmp/n2 2>&1 &
DIAL=$!
if wait_line /tmp/n2 150 '^加速成功！ 加速线路：实验全局'; then
  pass "network start --foreign --mode 3 succeeds over IKEv2"
  C $IP -4 route show table main >/tmp/n-during
  check "ESP in tunnel mode in the kernel (IKEv2)" sh -c "$IP netns exec client $IP xfrm state | grep -q 'mode tunnel'"
  check "tunnel-address names the virtual address" sh -c "$IP netns exec client $CLI tunnel-address | grep -qx 10.8.2.7"
  if grep -q '^0.0.0.0/1 dev lanshu' /tmp/n-during && grep -q '^128.0.0.0/1 dev lanshu' /tmp/n-during; then
    pass "the default route is on the tunnel"
  else
    fail "the default route is on the tunnel"
    info "$(grep -v '^1\.' /tmp/n-during | head -n 8 | tr '\n' ' ')"
  fi
  check "a domestic block goes via the gateway" grep -q "^1.0.1.0/24 via $GW dev veth-c" /tmp/n-during
  check "the VPN server keeps its way through the gateway" grep -q "^$SERVER via $GW dev veth-c proto static" /tmp/n-during
  sleep 4
  if kill -0 $DIAL 2>/dev/null && ! grep -q '连接失败' /tmp/n2; then
    pass "the link stays up past the link watch"
  else
    fail "the link stays up past the link watch"
    info "$(tr '\n' ' ' </tmp/n2)"
  fi
  before=$(esp_bytes)
  check "a domestic host behind the gateway answers" C ping -c 2 -W 5 1.0.1.1
  after=$(esp_bytes)
  if [ "$after" = "$before" ]; then pass "the domestic host is reached without the tunnel (no ESP counted)"; else
    fail "the domestic host is reached without the tunnel (no ESP counted)"
    info "ESP bytes $before before, $after after"
  fi
  check "the host behind the server answers through the tunnel" C ping -c 2 -W 5 10.77.0.1
  through=$(esp_bytes)
  if [ "$through" -gt "$after" ]; then pass "the foreign host is reached through the tunnel (ESP counted)"; else
    fail "the foreign host is reached through the tunnel (ESP counted)"
    info "ESP bytes $after before, $through after"
  fi
  kill -TERM $DIAL
  if wait_gone $DIAL 60 && wait $DIAL; then pass "SIGTERM stops (exit 0)"; else
    fail "SIGTERM stops (exit 0)"
    info "$(tail -n 5 /tmp/n2 | tr '\n' ' ')"
  fi
  check "the interface is gone" wait_no_interface 10
  check "the IPsec SA is gone" sh -c "[ -z \"\$($IP netns exec client $IP xfrm state)\" ]"
  check "no IPsec policy of the link is left (charon's socket policies stay)" \
    sh -c "! $IP netns exec client $IP xfrm policy | grep -q ' dir '"
  C $IP -4 route show table main >/tmp/n-after
  if cmp -s /tmp/n-before /tmp/n-after; then pass "the main table is as before the start"; else
    fail "the main table is as before the start"
    info "$(diff /tmp/n-before /tmp/n-after | head -n 8 | tr '\n' ' ')"
  fi
  # The service killed while connected: its successor's journal replay removes the interface.
  $IP netns exec client $CLI network start --foreign --mode 3 --node 实验全局 </dev/null >/tmp/n4 2>&1 &
  DIAL=$!
  if wait_line /tmp/n4 150 '^加速成功！ 加速线路：实验全局'; then
    # $LANSHUD is the shell that started it: the service itself is found by its name.
    killed=$(pidof lanshud)
    kill -9 $killed
    wait_gone $killed 10
    kill $DIAL 2>/dev/null
    check "the killed service left the interface" sh -c "$IP netns exec client $IP link show lanshu"
    check "lanshud starts again after being killed" start_lanshud unused
    check "its journal replay removed the interface" wait_no_interface 10
    if wait_line $LANSHUD_LOG 10 'replayed:.* 1 interface(s) removed'; then pass "the replay is logged"; else
      fail "the replay is logged"
      tail -n 12 $LANSHUD_LOG | sed 's/^/INFO log: /'
    fi
    wait_gone $DIAL 30
  else
    fail "a second start connects"
    info "$(tr '\n' ' ' </tmp/n4)"
    kill $DIAL 2>/dev/null
  fi
else
  fail "network start --foreign --mode 3 succeeds over IKEv2"
  info "$(tr '\n' ' ' </tmp/n2)"
  tail -n 30 $LANSHUD_LOG | sed 's/^/INFO log: /'
  kill $DIAL 2>/dev/null
  wait_gone $DIAL 60
fi
SV $IP addr del 1.0.1.1/32 dev lab0 2>/dev/null
C $IP route del default via $GW dev veth-c 2>/dev/null
C $IP route del $GW dev veth-c 2>/dev/null
C $IP route add 10.99.0.0/24 dev veth-c src 10.99.0.1 2>/dev/null
SV $IP addr del $GW/32 dev veth-s 2>/dev/null
stop_lanshud
rm -f /root/.config/lanshu/service.ini
kill $NET_BACKEND $NET_LNS 2>/dev/null
fi
fi
