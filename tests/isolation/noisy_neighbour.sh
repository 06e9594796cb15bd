#!/usr/bin/env bash
# Runs the plain suite of build tree BUILD (default build-test) beside a noisy neighbour on the
# same machine: HTTP servers on 0.0.0.0 ports 80, 8080, 8731 and 8741 that log every request,
# and a device (a throwaway sshd on 127.0.0.2:22 that logs every connection) with a shared plink
# connection kept open to it, whose share socket sits in the machine's /tmp/putty-connshare.USER.
# Each test runs once; then the neighbour must have seen no request and no connection but its
# own. The "machine" is a fresh network and share folder of its own (tests/support/private-network)
# that the suite and the neighbour share, so that other runs on this computer that do not keep to
# themselves neither meet the neighbour nor are counted as the suite's. Needs root; not run by
# the suite.
#   tests/isolation/noisy_neighbour.sh [BUILD] [CTEST_ARGUMENT...]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-test}")
shift || true
[[ $(id -u) -eq 0 ]] || { echo "noisy_neighbour.sh: needs root (the suite does)" >&2; exit 1; }
if [[ -z ${WAVELARK_NEIGHBOUR_MACHINE:-} ]]; then
  WAVELARK_NEIGHBOUR_MACHINE=1 exec tests/support/private-network "$0" "$build" "$@"
fi
# The suite's own scripts must isolate themselves from this machine as from any other.
unset WAVELARK_PRIVATE_NETWORK

work=$(mktemp -d /tmp/wavelark-neighbour.XXXXXX)
device=$work/device
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
# Waits up to 20 s for a command to succeed.
wait_until() {
  for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done
  return 1
}

# The neighbour's web servers, one thread each.
cat >"$work/servers.py" <<'PY'
import http.server, sys, threading, time
log = open(sys.argv[1], "a", buffering=1)
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        log.write(f"{self.server.server_port} {self.client_address[0]} {self.path}\n")
        self.send_response(404)
        self.end_headers()
    do_HEAD = do_POST = do_GET
    def log_message(self, *args):
        pass
# Another run's tests may hold a port for a while: take each as soon as it is free.
waiting = [80, 8080, 8731, 8741]
while waiting:
    for port in list(waiting):
        try:
            server = http.server.ThreadingHTTPServer(("0.0.0.0", port), Handler)
        except OSError:
            continue
        threading.Thread(target=server.serve_forever, daemon=True).start()
        waiting.remove(port)
    time.sleep(0.2)
print("listening", flush=True)
threading.Event().wait()
PY
: >"$work/requests.log"
python3 "$work/servers.py" "$work/requests.log" >"$work/servers.out" 2>&1 &
pids+=($!)
# Waits up to 5 minutes for a command to succeed.
wait_long() {
  for _ in $(seq 1500); do "$@" && return 0; sleep 0.2; done
  return 1
}
wait_long grep -q listening "$work/servers.out" ||
  fail "the neighbour cannot hold ports 80, 8080, 8731 and 8741: $(cat "$work/servers.out")"

# The neighbour's device: the test device's keys and settings, its sshd on port 22 and logging
# every connection.
# Another run's device may hold 127.0.0.2:22 for a while.
device_on_port_22() {
  rm -rf "$device"
  eval "$(tests/support/test-device start "$device")"
  tests/support/test-device stop "$device"
  [[ $port == 22 ]]
}
wait_long device_on_port_22 || fail "127.0.0.2:22 stayed taken on this machine"
echo "LogLevel VERBOSE" >>"$device/sshd_config"
: >"$device/sshd.log"
/usr/sbin/sshd -D -f "$device/sshd_config" -E "$device/sshd.log" </dev/null >/dev/null 2>&1 &
pids+=($!)
wait_until grep -q "^Server listening on 127.0.0.2 port 22\." "$device/sshd.log" ||
  fail "the neighbour's sshd did not start: $(cat "$device/sshd.log")"
export PUTTYDIR=$device/putty
plink 127.0.0.2 -l root -share -N -batch </dev/null >"$work/upstream.out" 2>&1 &
pids+=($!)
logins() { grep -c "Accepted publickey" "$device/sshd.log" || true; }
connections() { grep -c "^Connection from " "$device/sshd.log" || true; }
logged_in_once() { [[ $(logins) -eq 1 ]]; }
wait_until logged_in_once || fail "the neighbour's upstream did not log in"
# The trap is set: a plink run in this mount namespace rides the neighbour's connection.
wait_until plink 127.0.0.2 -l root -share -batch btplay neighbour </dev/null >/dev/null 2>&1 ||
  fail "a command through the neighbour's upstream did not run"
[[ $(logins) -eq 1 ]] || fail "the neighbour's command did not go through its upstream"
[[ $(tests/support/test-device commands "$device") == "btplay neighbour" ]] ||
  fail "the neighbour's device did not log its command"
unset PUTTYDIR
connections_before=$(connections)
echo "The neighbour holds ports 80, 8080, 8731 and 8741 and a shared connection to 127.0.0.2:22."

status=0
ctest --test-dir "$build" -j6 --output-on-failure "$@" || status=$?

echo "== what reached the neighbour =="
echo "requests to its web servers: $(wc -l <"$work/requests.log")"
cat "$work/requests.log"
echo "connections to its device: $(($(connections) - connections_before)) new, logins $(logins)"
echo "commands on its device:"
tests/support/test-device commands "$device"
[[ ! -s "$work/requests.log" ]] || fail "the suite reached the neighbour's web servers"
[[ $(connections) -eq $connections_before && $(logins) -eq 1 ]] ||
  fail "the suite connected to the neighbour's device"
[[ $(tests/support/test-device commands "$device") == "btplay neighbour" ]] ||
  fail "the suite ran commands on the neighbour's device"
kill -0 "${pids[2]}" 2>/dev/null || fail "the neighbour's upstream went away during the suite"
[[ $status -eq 0 ]] || fail "the suite failed beside the neighbour"
echo "The suite passed, each test once, and reached nothing of the neighbour's."
