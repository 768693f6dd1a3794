#!/usr/bin/env bash
# Installs what is missing, builds everything with the test CA trusted, builds the C++ tests and
# the fuzz harnesses once more under ASan+UBSan (build-asan), and runs every test: the sanitizer
# tree's tests run as the one test `sanitizers` of the main tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DVELTRIN_TESTS=ON -DVELTRIN_BENCH=ON \
  -DTRUST_ANCHORS_EXTRA_PEM="$PWD/tests/support/tls/ca.pem" -DVELTRIN_SANITIZER_TREE="$PWD/build-asan"
cmake --build build-test -j "$jobs"
cmake -S . -B build-asan -G Ninja -DVELTRIN_TESTS=ON -DVELTRIN_FUZZ=ON -DVELTRIN_SANITIZE=ON \
  -DTRUST_ANCHORS_EXTRA_PEM="$PWD/tests/support/tls/ca.pem"
cmake --build build-asan -j "$jobs"
cd build-test
ctest --output-on-failure -j "$jobs" --timeout 600
