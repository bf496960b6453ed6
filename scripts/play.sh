#!/usr/bin/env bash
# The main job: install what is missing, build, run the headless player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF
exec "$root/build/apps/qel-player" "$@"
