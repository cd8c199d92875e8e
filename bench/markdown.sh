#!/usr/bin/env bash
# Markdown import and export benchmark (run through scripts/bench markdown): imports of 10k and
# 100k prompts into empty and half-filled libraries, and exports of those libraries, on files in
# a temporary directory. Prints markdown_import_10k_s=<seconds> and the rest.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench markdown, which builds and sets CORVANE_BUILD_DIR}
QT_QPA_PLATFORM=offscreen exec "$build/bin/corvane_markdown_bench"
