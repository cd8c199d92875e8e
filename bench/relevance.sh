#!/usr/bin/env bash
# Relevance of the palette's ranking (run through scripts/bench relevance): top-1 / top-3 /
# top-10 / MRR for four kinds of typed query on a generated library of real-length prompts.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench relevance, which builds and sets CORVANE_BUILD_DIR}
QT_QPA_PLATFORM=offscreen exec "$build/bin/corvane_relevance_bench"
