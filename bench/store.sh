#!/usr/bin/env bash
# Prompt store benchmark (run through scripts/bench store): 10k awaited inserts, full reads of
# 10k and 100k prompts, quick_check of the 100k file, and one use of a prompt reaching the
# palette's ranked list over 100k, on files in a temporary directory. Prints
# store_get_all_100k_ms=<ms> and the rest. Pass --no-inserts to skip the inserts.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench store, which builds and sets CORVANE_BUILD_DIR}
QT_QPA_PLATFORM=offscreen exec "$build/bin/corvane_store_bench" "$@"
