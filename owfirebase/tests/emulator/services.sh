#!/usr/bin/env bash
# services.sh start|stop STATE_DIR
# Starts (or stops) what the OWFirebase emulator tests talk to, on loopback, on
# ports free at start time:
#   - the Firebase Authentication emulator (npm package firebase-tools, pinned in
#     package-lock.json, installed here with `npm ci` when missing), offline, with
#     its update check and usage collection off;
#   - the tests' Realtime Database stand-in (../rtdb_test_server.js).
# STATE_DIR/services.env then holds AUTH_EMULATOR_HOST and DATABASE_HOST; the
# process ids are kept in STATE_DIR/*.pid for stop.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
action=$1
state=$2
mkdir -p "$state"
state=$(cd "$state" && pwd)

stop_one() {
  local pidfile=$state/$1.pid
  [ -f "$pidfile" ] || return 0
  local pid
  pid=$(cat "$pidfile")
  # Each service was started as the leader of its own process group.
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

if [ "$action" = stop ]; then
  stop_one database
  stop_one emulator
  exit 0
fi

# The pinned emulator, installed only when missing or when the lock file changed.
if ! cmp -s "$here/package-lock.json" "$here/node_modules/.owfirebase-lock" 2>/dev/null; then
  (cd "$here" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error >"$state/npm.log" 2>&1) || {
    echo "npm ci failed; see $state/npm.log" >&2
    exit 1
  }
  cp "$here/package-lock.json" "$here/node_modules/.owfirebase-lock"
fi

stop_one database
stop_one emulator

# Ports are drawn below the kernel's ephemeral range: a port there that is free
# when we look can be taken, before the emulator binds it, by any outgoing
# connection of a test running alongside. A start that still loses a port to
# another process is retried with fresh ports.
low_ephemeral=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
pick_ports() {
  node -e '
    const net = require("net");
    const low = 10000, high = Math.max(low + 1000, Number(process.argv[1]) - 1);
    const ports = [];
    const next = () => {
      if (ports.length === 4) { console.log(ports.join(" ")); return; }
      const port = low + Math.floor(Math.random() * (high - low));
      if (ports.includes(port)) return next();
      const s = net.createServer();
      s.once("error", next);
      s.listen(port, "127.0.0.1", () => { ports.push(port); s.close(next); });
    };
    next();' "$low_ephemeral"
}

# A private home: the CLI keeps its settings there, and "usage": false keeps usage
# collection off.
mkdir -p "$state/home/.config/configstore"
echo '{"usage": false}' >"$state/home/.config/configstore/firebase-tools.json"
# The database refuses queries on children without an index rule, as the service
# does; the locations under /indexed/<list> have rules for the children the tests
# order by.
cat >"$state/database.rules.json" <<JSON
{"rules": {"indexed": {"\$list": {".indexOn": ["score", "v"]}}}}
JSON

# start_once: 0 when both services answer, 1 when one ended at start (a port
# taken, say), 2 when they did not answer in time.
start_once() {
  read -r auth_port hub_port logging_port db_port <<<"$(pick_ports)"
  cat >"$state/firebase.json" <<JSON
{
  "emulators": {
    "auth": {"host": "127.0.0.1", "port": $auth_port},
    "hub": {"host": "127.0.0.1", "port": $hub_port},
    "logging": {"host": "127.0.0.1", "port": $logging_port},
    "ui": {"enabled": false},
    "singleProjectMode": true
  }
}
JSON
  (
    cd "$state"
    export HOME=$state/home XDG_CONFIG_HOME=$state/home/.config NO_UPDATE_NOTIFIER=1 CI=1 \
      FIREBASE_CLI_EXPERIMENTS=
    exec setsid "$here/node_modules/.bin/firebase" emulators:start --only auth \
      --project demo-owfirebase --config "$state/firebase.json" >"$state/emulator.log" 2>&1
  ) &
  echo $! >"$state/emulator.pid"
  (
    exec setsid node "$here/../rtdb_test_server.js" --port "$db_port" \
      --auth-emulator "127.0.0.1:$auth_port" --enforce-indexes \
      --rules "$state/database.rules.json" >"$state/database.log" 2>&1
  ) &
  echo $! >"$state/database.pid"

  for _ in $(seq 600); do
    if curl -sf -o /dev/null "http://127.0.0.1:$auth_port/emulator/v1/projects/demo-owfirebase/config" &&
      curl -s -o /dev/null "http://127.0.0.1:$db_port/.json"; then
      printf 'AUTH_EMULATOR_HOST=127.0.0.1:%s\nDATABASE_HOST=127.0.0.1:%s\n' "$auth_port" "$db_port" \
        >"$state/services.env"
      return 0
    fi
    if ! kill -0 "$(cat "$state/emulator.pid")" 2>/dev/null; then
      echo "the Authentication emulator ended at start; its log:" >&2
      cat "$state/emulator.log" >&2
      return 1
    fi
    if ! kill -0 "$(cat "$state/database.pid")" 2>/dev/null; then
      echo "the database stand-in ended at start; its log:" >&2
      cat "$state/database.log" >&2
      return 1
    fi
    sleep 0.1
  done
  return 2
}

rm -f "$state/services.env"
for attempt in 1 2 3; do
  status=0
  start_once || status=$?
  [ "$status" = 0 ] && exit 0
  stop_one database
  stop_one emulator
  if [ "$status" = 2 ]; then
    echo "the test services did not answer within 60 s" >&2
    break
  fi
  [ "$attempt" = 3 ] || echo "retrying with other ports (attempt $((attempt + 1)) of 3)" >&2
done
echo "the test services did not start; the logs are in $state" >&2
exit 1
