# Debian's ser2net for the end-to-end tests of the network ports, its connector the simulated
# reader's device. Source it after lib.sh and sim.sh, and call it after qm_sim_start:
#
#   qm_sim_start --address 1,5,127
#   qm_ser2net_start rfc2217          # or raw; exports QM_SER2NET_PORT and QM_SER2NET_URL
#   QM_COM1=$QM_SER2NET_URL qm_start  # the console's COM1 on the server
# The connector is the device QM_COM1 names at the first start (the simulated reader's); a
# restart keeps it, whatever QM_COM1 names by then.
#   qm_ser2net_stop                   # also done at exit; qm_ser2net_start again restarts it
#
# ser2net runs with a configuration of its own on 127.0.0.1 (a free port, kickolduser on,
# chardelay off), in the foreground (-n) and without UUCP locks (-u); it is ended by its pid.

QM_SER2NET_PID=""
QM_SER2NET_DIR=""
QM_SER2NET_PORT=""
QM_SER2NET_URL=""
QM_SER2NET_DEVICE=""

qm_ser2net_binary() { command -v ser2net || echo /usr/sbin/ser2net; }

qm_ser2net_listening() {
  python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
    "$QM_SER2NET_PORT" 2>/dev/null
}

qm_ser2net_start() {  # rfc2217|raw
  local kind=$1 accepter bin
  bin=$(qm_ser2net_binary)
  [ -x "$bin" ] || { echo "ser2net is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  [ -z "$QM_SER2NET_PID" ] || qm_ser2net_stop
  [ -n "$QM_SER2NET_DEVICE" ] || QM_SER2NET_DEVICE=$QM_COM1
  if [ -z "$QM_SER2NET_DIR" ]; then
    QM_SER2NET_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qm-ser2net.XXXXXX")
    QM_TMPDIRS+=("$QM_SER2NET_DIR")
  fi
  # A port that stays the same across a restart, so that the console finds the server again.
  if [ -z "$QM_SER2NET_PORT" ]; then
    QM_SER2NET_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  fi
  case $kind in
    rfc2217) accepter="telnet(rfc2217),tcp"; QM_SER2NET_URL=rfc2217://127.0.0.1:$QM_SER2NET_PORT ;;
    raw) accepter="tcp"; QM_SER2NET_URL=tcp://127.0.0.1:$QM_SER2NET_PORT ;;
    *) echo "qm_ser2net_start: rfc2217 or raw, not $kind" >&2; exit 1 ;;
  esac
  cat >"$QM_SER2NET_DIR/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &quillmar-e2e
    accepter: $accepter,127.0.0.1,$QM_SER2NET_PORT
    connector: serialdev,$QM_SER2NET_DEVICE,9600n81,local
    options:
      kickolduser: true
      chardelay: false
YAML
  "$bin" -n -u -c "$QM_SER2NET_DIR/ser2net.yaml" >"$QM_SER2NET_DIR/log" 2>&1 &
  QM_SER2NET_PID=$!
  trap 'qm_ser2net_stop; qm_sim_stop; qm_cleanup' EXIT
  qm_poll "$QM_TIMEOUT" qm_ser2net_listening || {
    cat "$QM_SER2NET_DIR/log" >&2
    echo "ser2net does not listen on 127.0.0.1:$QM_SER2NET_PORT" >&2
    exit 1
  }
  export QM_SER2NET_PORT QM_SER2NET_URL
}

qm_ser2net_stop() {
  [ -n "$QM_SER2NET_PID" ] || return 0
  local pid=$QM_SER2NET_PID
  QM_SER2NET_PID=""
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
