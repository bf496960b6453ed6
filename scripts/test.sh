#!/usr/bin/env bash
# Install what is missing, build, run every test; then again under ASan+UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc)

bash "$root/scripts/build.sh" "$root/build-test" -DQEL_WERROR=$werror -DQEL_BUILD_BENCH=ON
ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"

bash "$root/scripts/build.sh" "$root/build-asan" -DQEL_WERROR=$werror -DQEL_SANITIZE=ON -DQEL_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
