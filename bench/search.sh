#!/usr/bin/env bash
# Palette search benchmark (run through scripts/bench search): per-keystroke recomputation of
# the prompt list for generated libraries of 1k, 10k and 100k prompts, beside the plain
# reference ranking, and the cost of the lower-cased copies.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench search, which builds and sets CORVANE_BUILD_DIR}
QT_QPA_PLATFORM=offscreen exec "$build/bin/corvane_search_bench"
