#!/usr/bin/env bash
# Install what is missing, build, run every test; then again under ASan+UBSan,
# then again under ThreadSanitizer (the dispatcher, log writer, HTTP, ad and
# analytics threads). TSan's suppressions (scripts/tsan.supp) cover only
# uninstrumented system libraries.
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

# Optimised with debug info: TSan's slowdown stays small enough for every test.
bash "$root/scripts/build.sh" "$root/build-tsan" -DQEL_WERROR=$werror -DQEL_TSAN=ON -DQEL_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs"
