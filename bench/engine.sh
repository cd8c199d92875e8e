#!/usr/bin/env bash
# Engine benchmark: corvane-engine against llama.cpp's own llama-completion (same llama.cpp
# build, from the private prefix) on two random 0.5B-shaped Q8_0 models: one whose output is
# spread over thousands of tokens ("flat") and one peaked on a few, like a trained model's
# ("peaked": inside a JSON string a grammar then nearly always allows the model's own pick).
# With the five-field grammar and without, the fixed sampling settings, the same prompt,
# threads and token count; the two programs' runs interleaved, medians of at least 3 each.
# Prints "name: value unit" lines per model, then for each model
# engine_vs_llama_completion_grammar_ratio=<x> and engine_vs_llama_completion_free_ratio=<x>.
#
# Environment: CORVANE_BENCH_TOKENS (default 64), CORVANE_BENCH_RUNS (default 3, at least 3),
# CORVANE_BENCH_THREADS (default: number of cores).
#
# The UI process's own memory before and after a load belongs here too: it is measured by the
# UI side's benchmark and printed before the ratio lines (see "UI process" below).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$root/build}
prefix="$root/.deps/llama"
libdir="$prefix/usr/lib/x86_64-linux-gnu"
data="$root/bench/engine_data"
tokens=${CORVANE_BENCH_TOKENS:-64}
runs=${CORVANE_BENCH_RUNS:-3}
threads=${CORVANE_BENCH_THREADS:-$(nproc)}

for f in "$build/bin/corvane-engine" "$build/bin/make-test-model" "$build/bin/engine-bench"; do
  [[ -x "$f" ]] || { echo "bench engine: $f is missing (is the llama.cpp runtime provisioned?)" >&2; exit 1; }
done
[[ -x "$prefix/usr/bin/llama-completion" ]] ||
  { echo "bench engine: llama-completion is missing from $prefix (run scripts/setup-llama)" >&2; exit 1; }

models="$root/.deps/bench"
mkdir -p "$models"
[[ -f "$models/random-0.5b-q8_0.gguf" ]] ||
  "$build/bin/make-test-model" --size 0.5b --type q8_0 --seed 1 --out "$models/random-0.5b-q8_0.gguf"
[[ -f "$models/peaked-0.5b-q8_0.gguf" ]] ||
  "$build/bin/make-test-model" --size 0.5b --type q8_0 --seed 1 --peaked --out "$models/peaked-0.5b-q8_0.gguf"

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
echo "tokens: $tokens tokens"

# llama-completion runs under the prefix's loader and libraries (its helper libraries live in
# llama/); GGML_BACKEND_PATH names the CPU backend the engine chose for this processor.
backend=$(CORVANE_ENGINE_THREADS=1 "$build/bin/corvane-engine" </dev/null 2>&1 >/dev/null |
  sed -n 's/.*loaded CPU backend from //p' | head -n 1)
ratios=()
status=0
for label in flat peaked; do
  case $label in
    flat) model="$models/random-0.5b-q8_0.gguf" ;;
    peaked) model="$models/peaked-0.5b-q8_0.gguf" ;;
  esac
  "$build/bin/engine-bench" --label "$label" --engine "$build/bin/corvane-engine" --model "$model" \
    --system "$data/system.txt" --user "$work/user.txt" --grammar "$data/five-fields.gbnf" \
    --prompt "$work/prompt.txt" --work "$work" --tokens "$tokens" --runs "$runs" --threads "$threads" \
    --completion-env "GGML_BACKEND_PATH=$backend" -- \
    "$prefix/usr/lib64/ld-linux-x86-64.so.2" --library-path "$libdir:$libdir/llama" \
    "$prefix/usr/bin/llama-completion" > "$work/$label.txt" || status=1
  grep -v '_ratio=' "$work/$label.txt" || true
  mapfile -t -O "${#ratios[@]}" ratios < <(grep '_ratio=' "$work/$label.txt")
done

# UI process: the UI side's figures (its memory before and after a load) go here.
if [[ -x "$build/bin/bench_ui_rss" ]]; then
  "$build/bin/bench_ui_rss" --model "$models/random-0.5b-q8_0.gguf" --engine "$build/bin/corvane-engine"
fi

printf '%s\n' "${ratios[@]}"
exit $status
