#!/usr/bin/env bash
# Prompt store benchmark (run through scripts/bench store): 10k awaited inserts and full reads
# of 10k and 100k prompts, on a file in a temporary directory.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench store, which builds and sets CORVANE_BUILD_DIR}
QT_QPA_PLATFORM=offscreen exec "$build/bin/corvane_store_bench"
