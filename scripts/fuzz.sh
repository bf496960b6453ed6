#!/usr/bin/env bash
# fuzz.sh [build-dir] [seconds]: builds the libFuzzer targets with clang under
# ASan+UBSan (-DQEL_FUZZ=ON) and runs each for the given time (default 60 s),
# seeded with fuzz/seeds/<target>/ and the packed sample content (bundles,
# version file, configuration tables). Crashing inputs land in
# <build-dir>/fuzz/findings/<target>/; the exit status is non-zero if any target failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
secs=${2:-60}
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DQEL_FUZZ=ON -DQEL_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target fuzz_bundle_reader fuzz_index_parser \
  fuzz_version_info fuzz_save_envelope fuzz_config_table sample_content

status=0
for t in bundle_reader index_parser version_info save_envelope config_table; do
  corpus=$dir/fuzz/corpus/$t
  findings=$dir/fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  cp -n "$root"/fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  case $t in
    bundle_reader)
      for f in "$dir"/samples/packaged/Android/Bundles/*; do
        [ "$(basename "$f")" = version.json ] || cp -n "$f" "$corpus/sample-$(basename "$f")"
      done ;;
    version_info)
      cp -n "$dir"/samples/packaged/Android/Bundles/version.json "$corpus/sample-version.json" ;;
    config_table)
      cp -n "$root"/samples/content/ConfigBytes/*.bytes "$corpus"/ ;;
  esac
  echo "== fuzz_$t for ${secs}s"
  if ! "$dir/fuzz/fuzz_$t" -max_total_time="$secs" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" >"$dir/fuzz/$t.log" 2>&1; then
    status=1
    echo "   FAILED: see $dir/fuzz/$t.log and $findings/"
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^#[0-9]+ *DONE" "$dir/fuzz/$t.log" || tail -5 "$dir/fuzz/$t.log"
  echo "   findings: $(find "$findings" -type f | wc -l)"
done
exit $status
