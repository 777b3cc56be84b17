#!/usr/bin/env bash
# Installs what the build needs and a fresh machine of this kind may lack.
# Safe to run again: it installs only what is missing.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
# The bindings' tests, the API reference and the Debian packages and their check.
[ -x /usr/bin/pytest-3 ] || need+=(python3-pytest)
dpkg -s python3-venv >/dev/null 2>&1 || need+=(python3-venv)
command -v mcs >/dev/null || need+=(mono-mcs)
command -v doxygen >/dev/null || need+=(doxygen)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v lintian >/dev/null || need+=(lintian)
# The scalelink program's argument parsing and JSON output; its man page.
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
command -v help2man >/dev/null || need+=(help2man)
# The service's HTTP server (scalelink serve), found by pkg-config.
[ -f /usr/include/httplib.h ] || need+=(libcpp-httplib-dev)
command -v pkg-config >/dev/null || need+=(pkgconf)
# Its fleet state store, sales database and backup digests; sqlite3 to look at them.
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
command -v sqlite3 >/dev/null || need+=(sqlite3)
# The central database of a chain: libpq, and the server the tests start a
# throwaway cluster of (scripts/pg_test_server.sh).
[ -f /usr/include/postgresql/libpq-fe.h ] || need+=(libpq-dev)
ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || need+=(postgresql)
# The service's dashboard: its charting library as Debian packages it (the
# tree carries a copy, checked against the package), and its browser test
# (headless Chromium driven by playwright-core from npm).
[ -f /usr/share/javascript/chart.js/chart.min.js ] || need+=(libjs-chart.js)
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if [ "${SCALELINK_WITH_WINDOWS:-1}" = 1 ]; then
  command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686 mingw-w64)
  command -v x86_64-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-x86-64)
  command -v wine >/dev/null || need+=(wine)
  dpkg -s wine32:i386 >/dev/null 2>&1 || need+=(wine32:i386)
  dpkg -s wine64 >/dev/null 2>&1 || need+=(wine64)
  [ -d /usr/src/googletest ] || need+=(googletest)
  # The import libraries for Microsoft's linker and their link test.
  command -v llvm-dlltool >/dev/null || need+=(llvm)
  command -v lld-link >/dev/null || need+=(lld)
  command -v clang >/dev/null || need+=(clang)
fi
if [ "${SCALELINK_WITH_FUZZ:-1}" = 1 ]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-dev)
fi

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "missing packages: ${need[*]} (run as root, or install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  case " ${need[*]} " in *":i386"*) dpkg --add-architecture i386 ;; esac
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
