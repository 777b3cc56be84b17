#!/usr/bin/env bash
# The dashboard in headless Chromium against `scalelink serve` and simulated
# scales on loopback: three that answer (two of store1, one of store2) and one
# whose port nobody listens on (store2). playwright-core is installed from
# package-lock.json into WORK once and reused while the lock stays the same.
# The screenshots and the service's log stay in WORK/artefacts.
# Usage: run_dashboard_test.sh SOURCE_DIR WORK SCALELINK CHROMIUM NODE NPM
set -euo pipefail
source_dir=$1
work=$2
scalelink=$3
chromium=$4
node=$5
npm=$6
here=$source_dir/tests/browser

mkdir -p "$work"
tmp=$(mktemp -d)
artefacts=$work/artefacts
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -f "$tmp/serve.log" ] && cp "$tmp/serve.log" "$artefacts/serve.log"
  rm -rf "$tmp"
}
trap cleanup EXIT
# Chromium, node and npm keep their caches and profiles in the test's folders.
mkdir -p "$tmp/home" "$tmp/tmp"
export HOME=$tmp/home TMPDIR=$tmp/tmp XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache
export npm_config_update_notifier=false
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -d "$work/node_modules/playwright-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  (cd "$work" && "$npm" ci --no-audit --no-fund --prefer-offline --cache "$work/npm-cache")
fi
cp "$here/dashboard_test.mjs" "$work/"
rm -rf "$artefacts"
mkdir -p "$artefacts"


# Waits up to 10 s for a line matching PATTERN in FILE; prints the line.
wait_for_line() {
  for _ in $(seq 100); do
    if grep -m1 -E "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "no line like '$2' in $1:" >&2
  cat "$1" >&2
  return 1
}

# A loopback port that nothing listens on (bound and let go).
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

"$scalelink" sim --port 0 --scales 3 >"$tmp/sim.log" 2>&1 &
pids+=($!)
line=$(wait_for_line "$tmp/sim.log" 'listening on')
first=$(sed -E 's/.*listening on 127\.0\.0\.1:([0-9]+) to.*/\1/' <<<"$line")
# bad-1 answers the first status probe, then goes away before the sync.
"$scalelink" sim --port 0 >"$tmp/bad.log" 2>&1 &
pids+=($!)
bad_pid=$!
line=$(wait_for_line "$tmp/bad.log" 'listening on')
bad=$(sed -E 's/.*listening on 127\.0\.0\.1:([0-9]+).*/\1/' <<<"$line")
gone=$(free_port)

cat >"$tmp/fleet.txt" <<EOF
# name  line              tags
deli-1  n:127.0.0.1:$first        store1,deli
deli-2  n:127.0.0.1:$((first + 1))        store1
meat-1  n:127.0.0.1:$((first + 2))        store2
bad-1   n:127.0.0.1:$bad        store1
gone-1  n:127.0.0.1:$gone        store2
EOF
write_token=w-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
read_token=r-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
(umask 077 && printf '# the dashboard test\nwrite %s\nread %s\n' "$write_token" "$read_token" >"$tmp/tokens")

# The prices the page sends: PLU records as CSV, a header row of field names.
cat >"$tmp/prices.csv" <<'EOF'
plu_number,item_code,number1,unit_price,setting3,number4,setting1,number3,number2,scaled_value,mode,switch1,switch2,name1,name2,price2,setting4,setting2,code1,code2,code3,short_number,signed_number,signed_setting
1,200001,101,12.50,0,0,1,10,20,0.250,1,0,1,APPLES,Fuji apples,11.90,0,1,1,2,0,7,0,0
2,200002,101,8.80,0,0,1,11,21,0.000,0,1,0,BANANAS,Bananas,7.99,0,0,0,0,0,3,-5,-1
3,690123456,205,3.20,2,12,0,0,0,1.000,2,0,0,MILK 1L,Whole milk,2.95,1,3,4,5,7,30,0,12
EOF

# A schedule that comes due only a day after the start: the page shows it
# not run yet, with its next run.
cat >"$tmp/schedule.txt" <<EOF
# name     when       target      what
closing    every:24h  tag:store2  collect plu-total-report
EOF

port=$(free_port)
"$scalelink" serve --listen "127.0.0.1:$port" --fleet "$tmp/fleet.txt" --tokens "$tmp/tokens" \
  --state "$tmp/state.db" --db "$tmp/sales.db" --work-dir "$tmp/work" --status-age 600 \
  --schedule "$tmp/schedule.txt" \
  --dashboard "$source_dir/tools/service/web" >"$tmp/serve.log" 2>&1 &
pids+=($!)

# The page sends the prices to store1: its scales that answer are up to date
# after, the one gone since its probe failed (its probe held for
# --status-age), store2's scale that answers is out of date (it has not had
# them).
expect='{
  "before": {"deli-1": "unknown", "deli-2": "unknown", "meat-1": "unknown", "bad-1": "unknown", "gone-1": "unreachable"},
  "sync_tag": "store1",
  "after": {"deli-1": "up_to_date", "deli-2": "up_to_date", "meat-1": "out_of_date", "bad-1": "failed", "gone-1": "unreachable"},
  "tags": {"store1": ["deli-1", "deli-2", "bad-1"], "store2": ["meat-1", "gone-1"], "deli": ["deli-1"]},
  "sync_ok": ["deli-1", "deli-2"],
  "sync_failed": ["bad-1"]
}'
stop='{"bad-1": '$bad_pid'}'
cd "$work"
BASE_URL=http://127.0.0.1:$port WRITE_TOKEN=$write_token READ_TOKEN=$read_token ARTEFACTS=$artefacts \
  CHROMIUM=$chromium EXPECT=$expect STOP_BEFORE_SYNC=$stop SYNC_FILE=$tmp/prices.csv COLLECT_REPORTS=PLU-Total-Report,Department-Report \
  timeout 240 "$node" dashboard_test.mjs
