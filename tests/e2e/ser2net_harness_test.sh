# The harness of the network ports' end-to-end tests, with a bare client in place of the
# console: Debian's ser2net on 127.0.0.1 with its connector the simulated reader's device, both
# URL forms, readers at 1, 5 and 127 among 000-127 (127 answers through Telnet only because its
# poll's 0xFF is doubled), and ser2net stopped and started again.
#   bash ser2net_harness_test.sh <quillmar binary> <build dir>
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim.sh"
source "$(dirname "$0")/ser2net.sh"
qm_init "$1" ser2net-harness
here=$(cd "$(dirname "$0")" && pwd)

qm_sim_start --address 1,5,127 --scan BC1
for kind in rfc2217 raw; do
  qm_ser2net_start "$kind"
  flag=""
  [ "$kind" = raw ] && flag=--raw
  out=$(timeout 30 python3 "$here/poll_client.py" --port "$QM_SER2NET_PORT" $flag --timeout-ms 40)
  answered=$(echo "$out" | grep -E '^[0-9]+ (data|empty) ' | cut -d' ' -f1 | tr '\n' ' ')
  [ "$answered" = "1 5 127 " ] || { echo "$out" >&2; qm_sim_fail "$kind: answered '$answered'"; }
  echo "$out" | grep -qE '^127 (data|empty) ff02' || { echo "$out" >&2; qm_sim_fail "$kind: 127"; }
done

# Stopped and started again: the port answers again at the same place.
qm_ser2net_stop
qm_ser2net_start rfc2217
out=$(timeout 30 python3 "$here/poll_client.py" --port "$QM_SER2NET_PORT" --addresses 5 --timeout-ms 200)
echo "$out" | grep -q '^5 ' || { echo "$out" >&2; qm_sim_fail "no answer after the restart"; }
echo "ok: ser2net carries the polls of 1, 5 and 127 through both URL forms, and after a restart"
