#!/usr/bin/env bash
# Installs what is missing, builds everything with the test CA trusted, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=ON \
  -DTRUST_ANCHORS_EXTRA_PEM="$PWD/tests/support/tls/ca.pem"
cmake --build build-test -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs" --timeout 600
