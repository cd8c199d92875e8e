#!/usr/bin/env bash
# Engine benchmark: corvane-engine against llama.cpp's own llama-completion (same llama.cpp
# build, from the private prefix) on a random 0.5B-shaped Q8_0 model, with the five-field
# grammar, the fixed sampling settings, the same prompt, threads and token count.
# Prints "name: value unit" lines, then engine_vs_llama_completion_tokens_per_s_ratio=<x>.
#
# Environment: CORVANE_BENCH_TOKENS (default 200), CORVANE_BENCH_RUNS (default 2, best run
# counts), CORVANE_BENCH_THREADS (default: number of cores).
#
# The UI process's own memory before and after a load belongs here too: it is measured by the
# UI side's benchmark and printed before the final ratio line (see "UI process" below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
prefix="$root/.deps/llama"
libdir="$prefix/usr/lib/x86_64-linux-gnu"
data="$root/bench/engine_data"
tokens=${CORVANE_BENCH_TOKENS:-200}
runs=${CORVANE_BENCH_RUNS:-2}
threads=${CORVANE_BENCH_THREADS:-$(nproc)}

for f in "$build/bin/corvane-engine" "$build/bin/make-test-model" "$build/bin/engine-bench"; do
  [[ -x "$f" ]] || { echo "bench engine: $f is missing (is the llama.cpp runtime provisioned?)" >&2; exit 1; }
done
[[ -x "$prefix/usr/bin/llama-completion" ]] ||
  { echo "bench engine: llama-completion is missing from $prefix (run scripts/setup-llama)" >&2; exit 1; }

model="$root/.deps/bench/random-0.5b-q8_0.gguf"
if [[ ! -f "$model" ]]; then
  mkdir -p "$(dirname "$model")"
  "$build/bin/make-test-model" --size 0.5b --type q8_0 --seed 1 --out "$model"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The same request the enhancement sends: its system text, a user prompt, the grammar.
printf 'Rewrite this prompt.\n\n<<<PROMPT\n%s\nPROMPT>>>' \
  "Write an email to my team about the new release schedule and ask for their feedback." > "$work/user.txt"
# llama-completion gets the ChatML text that the engine builds from the model's template; it
# drops one trailing newline from a prompt file, hence the extra one.
{
  printf '<|im_start|>system\n%s<|im_end|>\n' "$(cat "$data/system.txt")"
  printf '<|im_start|>user\n%s<|im_end|>\n<|im_start|>assistant\n\n' "$(cat "$work/user.txt")"
} > "$work/prompt.txt"

echo "machine_load_average: $(cut -d' ' -f1 /proc/loadavg) processes"
echo "threads: $threads threads"

"$build/bin/engine-bench" engine --engine "$build/bin/corvane-engine" --model "$model" \
  --system "$data/system.txt" --user "$work/user.txt" --grammar "$data/five-fields.gbnf" \
  --tokens "$tokens" --runs "$runs" --threads "$threads" | tee "$work/engine.txt"

# llama-completion runs under the prefix's loader and libraries (its helper libraries live in
# llama/); GGML_BACKEND_PATH names the CPU backend the engine chose for this processor.
backend=$(CORVANE_ENGINE_THREADS=1 "$build/bin/corvane-engine" </dev/null 2>&1 >/dev/null |
  sed -n 's/.*loaded CPU backend from //p' | head -n 1)
best_rate=0
for ((run = 0; run < runs; run++)); do
  GGML_BACKEND_PATH="$backend" "$build/bin/engine-bench" rss --out "$work/rss.txt" -- \
    "$prefix/usr/lib64/ld-linux-x86-64.so.2" --library-path "$libdir:$libdir/llama" \
    "$prefix/usr/bin/llama-completion" -m "$model" -f "$work/prompt.txt" -n "$tokens" \
    -t "$threads" -tb "$threads" -c 8192 --temp 0.35 --top-k 0 --top-p 0.95 --min-p 0.05 \
    --repeat-penalty 1.05 --repeat-last-n 64 --grammar-file "$data/five-fields.gbnf" \
    -no-cnv --no-display-prompt >"$work/completion.out" 2>"$work/completion.err"
  figure() { sed -n "s/.*common_perf_print: *$1 *= *\([0-9.]*\) ms.*/\1/p" "$work/completion.err" | head -n 1; }
  eval_runs=$(sed -n 's/.*common_perf_print: *eval time = .*\/ *\([0-9]*\) runs.*/\1/p' "$work/completion.err" | head -n 1)
  prompt_tokens=$(sed -n 's/.*common_perf_print: prompt eval time = .*\/ *\([0-9]*\) tokens.*/\1/p' "$work/completion.err" | head -n 1)
  rate=$(awk -v n="$eval_runs" -v e="$(figure 'eval time')" -v s="$(figure 'sampling time')" \
    'BEGIN { printf "%.2f", (n + 1) / ((e + s) / 1000) }')
  if awk -v a="$rate" -v b="$best_rate" 'BEGIN { exit !(a > b) }'; then
    best_rate=$rate
    best_load=$(figure 'load time')
    best_first=$(figure 'prompt eval time')
    best_tokens=$((eval_runs + 1))
    best_rss=$(cat "$work/rss.txt")
  fi
done
echo "llama_completion_load_ms: $best_load ms"
echo "llama_completion_prompt_tokens: $prompt_tokens tokens"
echo "llama_completion_time_to_first_token_ms: $best_first ms"
echo "llama_completion_tokens: $best_tokens tokens"
echo "llama_completion_tokens_per_s: $best_rate tokens/s"
printf 'llama_completion_peak_rss_mb: %.0f MB\n' "$best_rss"

# UI process: the UI side's figures (its memory before and after a load) go here.
if [[ -x "$build/bin/bench_ui_rss" ]]; then
  "$build/bin/bench_ui_rss" --model "$model" --engine "$build/bin/corvane-engine"
fi

engine_rate=$(sed -n 's/^engine_grammar_tokens_per_s: \([0-9.]*\).*/\1/p' "$work/engine.txt")
awk -v a="$engine_rate" -v b="$best_rate" 'BEGIN { printf "engine_vs_llama_completion_tokens_per_s_ratio=%.2f\n", a / b }'
