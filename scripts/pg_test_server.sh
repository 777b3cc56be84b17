#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: "start DIR" makes a cluster
# in DIR (removed first) and starts a server that listens only on a socket
# in DIR, as user scalelink without a password, fsync off; "stop DIR" stops
# it and removes DIR. As root, the server runs as nobody (initdb refuses
# root). Exit 77: no server binaries here (Debian package postgresql).
set -euo pipefail
action=$1
dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
as=()
if [ "$(id -u)" = 0 ]; then
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

stop() {
  if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
    (cd "$dir" && "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null) || true
  fi
}

case $action in
start)
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "skipped: no PostgreSQL server binaries in /usr/lib/postgresql/*/bin"
    exit 77
  fi
  stop
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  [ "$(id -u)" = 0 ] && chown nobody:nogroup "$dir"
  cd "$dir"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -A trust -U scalelink -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log"; exit 1; }
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -F -c max_connections=400 -c shared_buffers=32MB" start >/dev/null ||
    { cat "$dir/server.log"; exit 1; }
  echo "PostgreSQL $("$bin/postgres" --version | awk '{print $3}') on the socket in $dir"
  ;;
stop)
  stop
  rm -rf "$dir"
  echo "stopped"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
