#!/usr/bin/env bash
# Prompt server benchmark (run through scripts/bench mcp): corvane-mcp's start to its first
# answer, and search_prompts over a generated 100,000-prompt library as a client sees it.
# Prints mcp_start_to_first_answer_ms=<ms>, mcp_search_100k_p95_ms=<ms> and the rest.
set -euo pipefail
build=${CORVANE_BUILD_DIR:?run through scripts/bench mcp, which builds and sets CORVANE_BUILD_DIR}
exec "$build/bin/corvane_mcp_bench" "$@"
